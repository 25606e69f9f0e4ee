#pragma once
// The in-memory workbook: set Filename, call Read, take the sheets out of
// Sheets. Nothing is written back to a file.

#include "AreaNames.h"
#include "CellFormats.h"
#include "NameDefs.h"
#include "Sheet.h"
#include "XFonts.h"
#include "XLSStream.h"
#include "XLSTypes.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The module-wide colour table (0x00BBGGRR), reset by every workbook's
// creation and Clear; PALETTE records overwrite entries from 8 on.
constexpr size_t kExcelPaletteSize = 65;
extern const uint32_t DefaultExcelPalette[kExcelPaletteSize];
extern uint32_t ExcelPalette[kExcelPaletteSize];

enum TWorkbookOption : uint8_t {
    woHidden = 1 << 0, woIconized = 1 << 1, woHScroll = 1 << 2, woVScroll = 1 << 3, woTabs = 1 << 4,
};

struct TWorkbookData {
    uint16_t Left = 100, Top = 100, Width = 10000, Height = 7000, SelectedTab = 0;
    uint8_t Options = woHScroll | woVScroll | woTabs;
};

enum TCalcMode : uint8_t { cmManual, cmAutomatic, cmAutoExTables };
enum TShowObjects : uint8_t { soShowAll, soPlaceholders, soHideAll };

struct TOptionsDialog {
    bool SaveExtLinkVal = false;
    uint16_t CalcCount = 0;
    TCalcMode CalcMode = cmAutomatic;
    double Delta = 0.0;
    std::string UserName;
    TShowObjects ShowObjects = soShowAll;
    bool Iteration = false, PrecisionAsDisplayed = false, R1C1Mode = false,
         RecalcBeforeSave = false, Uncalced = false;
};

// (Sender, Value): read progress 0 to 100.
using TIntegerEvent = std::function<void(void* sender, int value)>;
// (Sender): the workbook has been read. Named apart from the UI layer's
// notify event, whose sender is a control, so both headers can meet.
using TXLSNotifyEvent = std::function<void(void* sender)>;

class TXLSWorkbook {
public:
    TXLSWorkbook();
    ~TXLSWorkbook();
    TXLSWorkbook(const TXLSWorkbook&) = delete;
    TXLSWorkbook& operator=(const TXLSWorkbook&) = delete;

    // Clears the workbook and reads the file named by Filename. Raises
    // EXLSError (or the compound-file error of a damaged container); what
    // was read before the failing record stays.
    void Read();
    // The same over the bytes of a file in memory.
    void ReadData(std::vector<uint8_t> data);
    void Clear();

    TExcelVersion Version() const { return version_; }
    void SetVersion(TExcelVersion value);
    uint32_t MaxRecSize() const { return maxRecSize_; }
    uint16_t Codepage() const { return codepage_; }
    void SetCodepage(uint16_t value);
    // The code page of the file's 8-bit texts (BIFF2 to BIFF5): its CODEPAGE
    // record, or the system code page when it has none.
    int TextCodePage() const;
    bool HasCodepageRecord() const { return codepageRead_; }

    // The first font; raises EXLSError "No Fonts" when there is none.
    TXFont& Font();
    void SetFont(const TXFont& font);

    std::string Filename;
    // Declared before Formats, which refers to them.
    TXFonts Fonts;
    TCellFormats Formats;
    TSheets Sheets;
    TNameDefs NameDefs;
    TAreaNames AreaNames;
    TWorkbookData Workbook;
    TOptionsDialog OptionsDialog;
    std::string UserName;
    bool BookProtected = false, Backup = false, RefreshAll = false, ReadOnly = false;
    std::string StrTRUE = "TRUE", StrFALSE = "FALSE";
    bool ShowFormulas = false;
    bool IsMac = false;
    bool PreserveMacros = false;
    bool Date1904 = false;
    uint16_t CountryDefault = 0, CountrySystem = 0, Prot4Rev = 0, SaveRecalc = 1;
    static constexpr const char* ComponentVersion = "1.15.02";

    // Raw data of the built-in STYLE records; chart sheets as raw records;
    // kept sub-storages.
    std::vector<std::array<uint8_t, 4>> Styles;
    std::vector<TInFileChart> InFileCharts;
    TExtraObjects ExtraObjects;
    // The joined data of the MSODRAWINGGROUP records (the pictures).
    std::vector<uint8_t> DrawingGroup;

    TIntegerEvent OnProgress;
    TXLSNotifyEvent OnAfterRead;

private:
    friend class TXLSReader;
    void ReadFrom(const std::function<TExcelVersion(TXLSStream&)>& open);
    void CodepageRead() { codepageRead_ = true; }

    TExcelVersion version_ = xvExcel97;
    uint32_t maxRecSize_ = 8224;
    uint16_t codepage_ = 1200;
    bool codepageRead_ = false;
};
