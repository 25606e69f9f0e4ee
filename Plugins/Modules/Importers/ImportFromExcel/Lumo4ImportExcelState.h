#pragma once
// Per-kind states of the Excel import dialog: for each import kind, the
// workbook and sheet the user chose (and, for bill items, the history
// project), kept while the dialog is open so that returning to a kind finds
// them as they were.

#include <cstdint>
#include <string>
#include <vector>

#include "ComObject.h"
#include "Lumo4BuildPolicy.h"
#include "PavoIntf.h"

struct IExcelStateInfo : IUnknown {
    LUMO4_INTERFACE(IExcelStateInfo, IUnknown, "{0B1FCEDA-B54F-43DC-A406-847B30164E7E}");
    virtual std::string GetExcelFile() = 0;
    virtual std::string GetSheetName() = 0;
    // Empty except for bill items.
    virtual std::string GetHistoryFile() = 0;
    // The module folder followed directly by the kind's rule file.
    virtual std::string GetRuleFileName() = 0;
    virtual void SetExcelFile(const std::string& fileName) = 0;
    virtual void SetSheetName(const std::string& sheetName) = 0;
    // Kept only by bill items.
    virtual void SetHistoryFile(const std::string& fileName) = 0;
};

struct IImportExcelInfo : IUnknown {
    LUMO4_INTERFACE(IImportExcelInfo, IUnknown, "{C3DA64F9-18A7-4DF5-A678-A6071EDF67C8}");
    // Makes `kind` the current kind and gives its state (none for a kind the
    // build does not have; the current kind changes all the same).
    virtual ComPtr<IExcelStateInfo> GetState(std::uint8_t kind) = 0;
    virtual ComPtr<IExcelStateInfo> GetCurrentState() = 0;
    virtual void SetCurrentKind(std::uint8_t kind) = 0;
};

class TExcelState : public ComObject<IExcelStateInfo> {
public:
    std::string GetExcelFile() override { return ExcelFile; }
    std::string GetSheetName() override { return SheetName; }
    std::string GetHistoryFile() override { return {}; }
    std::string GetRuleFileName() override;
    void SetExcelFile(const std::string& fileName) override { ExcelFile = fileName; }
    void SetSheetName(const std::string& sheetName) override { SheetName = sheetName; }
    void SetHistoryFile(const std::string&) override {}

protected:
    TExcelState(ComPtr<IPavoExtension> ext, std::uint8_t kind) : Ext(std::move(ext)), kind_(kind) {}

    ComPtr<IPavoExtension> Ext;
    std::string ExcelFile;
    std::string SheetName;

private:
    std::uint8_t kind_;
};

class TBQItemState final : public TExcelState {
public:
    explicit TBQItemState(ComPtr<IPavoExtension> ext) : TExcelState(std::move(ext), 0) {}
    std::string GetHistoryFile() override { return HistoryFile; }
    void SetHistoryFile(const std::string& fileName) override { HistoryFile = fileName; }

private:
    std::string HistoryFile;
};

// The states of the other kinds differ only in their rule file.
template <std::uint8_t Kind>
class TKindExcelState final : public TExcelState {
public:
    explicit TKindExcelState(ComPtr<IPavoExtension> ext) : TExcelState(std::move(ext), Kind) {}
};
using TMeasureItemState = TKindExcelState<1>;
using TOtherItemState = TKindExcelState<2>;
using TDayWorkState = TKindExcelState<3>;
using TOSMItemState = TKindExcelState<4>;
using TNormItemState = TKindExcelState<5>;
using TRelationProvisionalState = TKindExcelState<6>;

class TImportExcelInfo final : public ComObject<IImportExcelInfo> {
public:
    TImportExcelInfo(ComPtr<IPavoExtension> ext, const TLumo4BuildPolicy& policy);
    ComPtr<IExcelStateInfo> GetState(std::uint8_t kind) override;
    ComPtr<IExcelStateInfo> GetCurrentState() override;
    void SetCurrentKind(std::uint8_t kind) override { currentKind_ = kind; }

private:
    std::vector<ComPtr<IExcelStateInfo>> states_;
    ComPtr<IPavoExtension> ext_;
    std::uint8_t currentKind_ = 0;
};

// The state of `kind`; a kind the build does not have raises
// "不支持此类型导Excel状态".
ComPtr<IExcelStateInfo> CreateExcelState(IPavoExtension* ext, std::uint8_t kind, const TLumo4BuildPolicy& policy);
// The states of every kind of the build; the current kind starts at 0.
ComPtr<IImportExcelInfo> CreateImportExcelInfo(IPavoExtension* ext, const TLumo4BuildPolicy& policy);
