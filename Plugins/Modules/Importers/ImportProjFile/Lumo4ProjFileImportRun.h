#pragma once

#include <functional>
#include <string>

#include "KiroIntf.h"
#include "PavoIntf.h"

// What both project-file import commands do around their own dialogs and
// import: the whole import is one transaction inside the update bracket; a
// failure is undone and told as the import failing, and a finished import
// says `doneText` and asks the host to skip its log remark.
// `chooseAndImport` answers false when the user stopped before importing.
void RunProjectFileImport(IKiroModel* project, IPavoRegistry* registry, const std::function<bool()>& chooseAndImport,
                          const std::string& doneText);
