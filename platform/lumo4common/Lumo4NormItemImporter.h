#pragma once
// The host's entry of norm-library items into a project: the open project's
// norm library and the filling of one norm item from a library item.

#include <cstdint>

#include "KiroIntf.h"
#include "Lumo4Business.h"
#include "PavoIntf.h"

// The open project's norm library: the registry's norm library whose id is
// the project's "NormDBID"; none when no project is open or no library has
// that id.
ComPtr<INormDB> GetProjectNormDB(IPavoRegistry* registry);

class TLumo4NormItemImporter {
public:
    // Fills `record` with the library item `itemID` that `libraryModel`
    // holds (a model as INormDB::LocateItem gives it): the values of the
    // fields both have, but neither the identifier nor links, then
    // "DBItemID" := itemID and "NormItemType" := 0 where the record has
    // them. A model without that item is an EKiroError naming it. True when
    // the record was filled. Traced "ImportSingleNormItem <itemID>".
    static bool ImportSingleNormItem(std::int64_t itemID, IKiroModel* libraryModel, IKiroRecord* record);
};
