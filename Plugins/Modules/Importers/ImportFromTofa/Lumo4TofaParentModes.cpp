#include "Lumo4TofaParentModes.h"

#include <cstdint>
#include <optional>
#include <unordered_map>

#include "KiroInPlace.h"

// Kept apart from the preview's fill: this file sees the platform's own
// records, to read every child row in place.
void GiveParentModes(IKiroTable* child, IKiroTable* parent, const TParentModeFields& fields) {
    // Each parent's mode is read once: the child rows come in no order of
    // their parents, several to a parent, and only child rows change.
    std::unordered_map<std::int64_t, std::optional<std::int64_t>> parentModes;  // none: no such parent
    parentModes.reserve(static_cast<std::size_t>(parent->GetRecordCount()));
    TKiroTable* ownChild = OwnKiroTable(child);
    const int count = child->GetRecordCount();
    for (int i = 0; i < count; ++i) {
        ComPtr<IKiroRecord> held;
        IKiroRecord* row = KiroRecordAt(child, ownChild, i, held);
        const TKiroFieldsAt values(row);
        if (values.IsNull(fields.link)) continue;
        const auto [known, fresh] = parentModes.try_emplace(values.Integer(fields.link));
        if (fresh) {
            // A parent table without the field is the platform's error.
            ComPtr<IKiroRecord> heldParent;
            if (IKiroRecord* p = KiroRecordIn(parent, known->first, heldParent))
                known->second = fields.parentMode >= 0 ? p->GetAsIntegerAt(fields.parentMode) : p->GetAsInteger("UpdateMode");
        }
        if (!known->second) continue;
        const std::int64_t value = *known->second;
        const auto give = [&](int at, bool kept) {
            if (kept && !values.IsNull(at) && values.Integer(at) == value) return;
            row->SetAsIntegerAt(at, value);
        };
        give(fields.mode, fields.modeKept);
        if (fields.ownMode >= 0) give(fields.ownMode, fields.ownModeKept);
    }
}
