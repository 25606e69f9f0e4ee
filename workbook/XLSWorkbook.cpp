/*
 * Sets up, empties and fills a workbook. A new one starts with the default palette and one sheet;
 * both read calls wrap their source in an open function and hand it to ReadFrom, which clears the
 * old content, lets a TXLSReader fill the workbook and then calls OnAfterRead.
 */
#include "XLSWorkbook.h"

#include "SystemSettings.h"
#include "XLSReader.h"

#include <algorithm>

const uint32_t DefaultExcelPalette[kExcelPaletteSize] = {
    0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000,
    0x000000, 0xFFFFFE, 0x0004FF, 0x00FF00, 0xFF0400, 0x00FFFF, 0xFF04FF, 0xFFFF00,
    0x000484, 0x008600, 0x840400, 0x008684, 0x840484, 0x848600, 0xC6C7C6, 0x848684,
    0xFF9694, 0x633494, 0xC6FFFF, 0xFFFFC6, 0x630463, 0x8486FF, 0xC66500, 0xFFC7C6,
    0x840400, 0xFF04FF, 0x00FFFF, 0xFFFF00, 0x840484, 0x000484, 0x848600, 0xFF0400,
    0xFFC700, 0xFFFFC6, 0xC6FFC6, 0x94FFFF, 0xFFCF94, 0xC696FF, 0xFF96C6, 0x94CFFF,
    0xFF6531, 0xC6C731, 0x00C794, 0x00C7FF, 0x0096FF, 0x0065FF, 0x946563, 0x949694,
    0x633400, 0x639631, 0x003400, 0x003431, 0x003494, 0x633494, 0x943431, 0x313431,
    0xFFFFFF,
};

// One palette for the whole module, reset by every workbook's creation and
// clearing. Like every module-wide object it is used on the host's one UI
// thread only, so nothing guards it.
uint32_t ExcelPalette[kExcelPaletteSize];

namespace {

void ResetPalette() { std::copy(std::begin(DefaultExcelPalette), std::end(DefaultExcelPalette), ExcelPalette); }

}  // namespace

TXLSWorkbook::TXLSWorkbook() : Formats(&Fonts), Sheets(*this) {
    ResetPalette();
    Formats.Clear();
    Sheets.Add();
    SetVersion(xvExcel97);
}

TXLSWorkbook::~TXLSWorkbook() {
    // An exception leaving a destructor would end the program, so a failing Clear is swallowed.
    try {
        Clear();
    } catch (...) {
    }
}

void TXLSWorkbook::SetVersion(TExcelVersion value) {
    version_ = value;
    // The limit is 8224 bytes for BIFF8 and 2080 for anything lower, xvNone included; Sheets keeps
    // its own copy, so both change together here.
    maxRecSize_ = value < xvExcel97 ? 2080 : 8224;
    Sheets.SetMaxRecSize(maxRecSize_);
}

TXFont& TXLSWorkbook::Font() {
    if (Fonts.Count() == 0) throw EXLSError("No Fonts");
    return Fonts.Items(0);
}

void TXLSWorkbook::SetFont(const TXFont& font) { Font().Assign(font); }

void TXLSWorkbook::SetCodepage(uint16_t value) { codepage_ = value == 0 ? 1252 : value; }

int TXLSWorkbook::TextCodePage() const {
    // Clear drops only the flag, not codepage_, so a file without a code page of its own falls
    // back to the system's rather than the previous file's.
    return codepageRead_ ? codepage_ : SystemSettings().systemCodePage;
}

// Leaves no default sheet behind, unlike the constructor, and keeps the version and Filename.
void TXLSWorkbook::Clear() {
    AreaNames.Clear();
    ResetPalette();
    Sheets.Clear();
    NameDefs.Clear();
    Formats.Clear();
    Fonts.Reset();
    Styles.clear();
    InFileCharts.clear();
    ExtraObjects.Clear();
    DrawingGroup.clear();
    codepageRead_ = false;
    Date1904 = false;
}

void TXLSWorkbook::ReadFrom(const std::function<TExcelVersion(TXLSStream&)>& open) {
    Clear();
    // The file's FONT and XF records supply the fonts and cell formats.
    Fonts.ClearAll();
    Formats.ResetForRead();
    // The reader owns the stream, so pointers into record data end with this call. If reading
    // throws, OnAfterRead is not called and what was read so far stays.
    TXLSReader reader(*this);
    reader.ReadRecords(open);
    if (OnAfterRead) OnAfterRead(this);
}

void TXLSWorkbook::Read() {
    std::string name = Filename;
    ReadFrom([name](TXLSStream& stream) { return stream.Open(name); });
}

void TXLSWorkbook::ReadData(std::vector<uint8_t> data) {
    // The move empties data, so this function can serve one open only.
    ReadFrom([&data](TXLSStream& stream) { return stream.OpenData(std::move(data)); });
}
