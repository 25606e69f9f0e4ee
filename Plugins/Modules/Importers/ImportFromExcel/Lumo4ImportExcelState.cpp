/*
 * Supplies one state object per Excel import kind, which finds its rule file through its row of
 * kImportKinds. TImportExcelInfo builds the states in kind order, so a kind number doubles as the
 * index into states_; GetState records the selection that GetCurrentState looks up.
 */
#include "Lumo4ImportExcelState.h"

#include <stdexcept>

#include "Lumo4ImportExcelConst.h"

std::string TExcelState::GetRuleFileName() {
    ComPtr<IPavoModule> module = Ext ? Ext->Module() : nullptr;
    // No separator is added; without a module the bare rule name is returned.
    return (module ? module->ModuleFolder() : std::string()) + kImportKinds[kind_].RuleFileName;
}

ComPtr<IExcelStateInfo> CreateExcelState(IPavoExtension* ext, std::uint8_t kind, const TLumo4BuildPolicy& policy) {
    ComPtr<IPavoExtension> hold(ext);
    // Kinds above 6 stop here, so default below can only mean kind 6.
    if (kind >= policy.ExcelStrategyKinds || kind >= kImportKindCount) throw std::runtime_error(kMsgNoExcelState);
    switch (kind) {
        case 0: return MakeCom<TBQItemState>(hold);
        case 1: return MakeCom<TMeasureItemState>(hold);
        case 2: return MakeCom<TOtherItemState>(hold);
        case 3: return MakeCom<TDayWorkState>(hold);
        case 4: return MakeCom<TOSMItemState>(hold);
        case 5: return MakeCom<TNormItemState>(hold);
        default: return MakeCom<TRelationProvisionalState>(hold);
    }
}

TImportExcelInfo::TImportExcelInfo(ComPtr<IPavoExtension> ext, const TLumo4BuildPolicy& policy) : ext_(std::move(ext)) {
    for (int kind = 0; kind < policy.ExcelStrategyKinds && kind < kImportKindCount; ++kind)
        states_.push_back(CreateExcelState(ext_.Get(), static_cast<std::uint8_t>(kind), policy));
}

ComPtr<IExcelStateInfo> TImportExcelInfo::GetState(std::uint8_t kind) {
    // Stored even when out of range; lookups then give null until another kind is selected.
    currentKind_ = kind;
    return GetCurrentState();
}

ComPtr<IExcelStateInfo> TImportExcelInfo::GetCurrentState() {
    return currentKind_ < states_.size() ? states_[currentKind_] : ComPtr<IExcelStateInfo>();
}

ComPtr<IImportExcelInfo> CreateImportExcelInfo(IPavoExtension* ext, const TLumo4BuildPolicy& policy) {
    return MakeCom<TImportExcelInfo>(ComPtr<IPavoExtension>(ext), policy);
}
