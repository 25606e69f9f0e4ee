/*
 * Gives importers the open project and its pricing mode, raising ELumo4ImportError instead of
 * handing back an empty pointer. RequireOpenProject and PricingModeName go through
 * RequireProjectParam, while ProjectPricingMode reads the option table of a model it is given.
 */
#include "Lumo4ImportCore.h"

#include "VelaControls.h"

ComPtr<ILumo4ProjectParam> RequireProjectParam(IPavoExtension* ext) {
    ComPtr<ILumo4ProjectParam> param = GetProjectParam(ext ? ext->Registry().Get() : nullptr);
    if (!param || !param->GetProjModel()) throw ELumo4ImportError(kNoOpenProject);
    return param;
}

ComPtr<IKiroModel> RequireOpenProject(IPavoExtension* ext) { return RequireProjectParam(ext)->GetProjModel(); }

std::string PricingModeName(IPavoExtension* ext) {
    const int mode = RequireProjectParam(ext)->GetEstiType();
    // The mode less kPricingModeBQ is the index: 3 reads kPricingModeNames[2], while 0 or 4 yields
    // an empty string and never touches the array.
    return mode >= kPricingModeBQ && mode <= kPricingModeImitatedBQ ? kPricingModeNames[mode - kPricingModeBQ]
                                                                    : std::string();
}

TPricingMode ProjectPricingMode(IKiroModel* project, const char* unknownText) {
    if (!project) throw ELumo4ImportError(kNoOpenProject);
    ComPtr<IKiroPropTable> options = GetOptionTable(project);
    if (!options || !options->HasProperty("EstiType") || options->IsNull("EstiType"))
        throw ELumo4ImportError(unknownText);
    // The whole value is checked: 257 is no pricing mode, not 1.
    const std::int64_t mode = options->GetAsInteger("EstiType");
    if (mode < kPricingModeBQ || mode > kPricingModeImitatedBQ) throw ELumo4ImportError(unknownText);
    return static_cast<TPricingMode>(mode);
}

void SetImporterDialogFont(TForm& form) {
    TFont font;
    font.Name = "Tahoma";
    font.SetHeight(-11);
    form.SetFont(font);
}
