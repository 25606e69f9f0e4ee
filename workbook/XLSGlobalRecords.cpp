// Record handlers of the workbook globals and the sheet settings.

#include "CodePage.h"
#include "XLSReader.h"
#include "XLSWorkbook.h"

#include <algorithm>
#include <cmath>
#include <functional>

void TXLSReader::ReadBoundSheet() {
    if (Length() < 7) return;
    const uint8_t* d = Data();
    uint32_t n = d[6];
    std::u16string name;
    if (Workbook.Version() == xvExcel97) {
        if (Length() >= 8) name = BIFFStrToWide(xvExcel97, d + 7, n, d + Length(), 1252);
    } else {
        name = EightBitText(d + 7, n);
    }
    SheetNames.push_back({std::move(name), GetDWord(d), d[5]});
}

void TXLSReader::ReadCodepage() {
    if (Length() < 2) return;
    Workbook.SetCodepage(GetWord(Data()));
    Workbook.CodepageRead();
}

void TXLSReader::ReadPalette() {
    if (Length() < 2) return;
    const uint8_t* d = Data();
    uint32_t count = std::min<uint32_t>({GetWord(d), 57u, (Length() - 2u) / 4u});
    for (uint32_t i = 0; i < count; ++i) ExcelPalette[8 + i] = GetDWord(d + 2 + 4 * i);
}

void TXLSReader::ReadDimensions() {
    if (SheetIndex < 0) return;
    const uint8_t* d = Data();
    TSheet& sheet = Workbook.Sheets[SheetIndex];
    uint32_t firstRow, lastRowPlus1, firstCol, lastColPlus1;
    if (Workbook.Version() == xvExcel97) {
        if (Length() < 12) return;
        firstRow = GetDWord(d);
        lastRowPlus1 = GetDWord(d + 4);
        firstCol = GetWord(d + 8);
        lastColPlus1 = GetWord(d + 10);
    } else {
        if (Length() < 8) return;
        firstRow = GetWord(d);
        lastRowPlus1 = GetWord(d + 2);
        firstCol = GetWord(d + 4);
        lastColPlus1 = GetWord(d + 6);
    }
    sheet.FirstRow = static_cast<uint16_t>(firstRow);
    sheet.LastRow = static_cast<uint16_t>(lastRowPlus1 > 0 ? lastRowPlus1 - 1 : 0);
    sheet.FirstCol = static_cast<uint16_t>(firstCol);
    sheet.LastCol = static_cast<uint16_t>(lastColPlus1 > 0 ? lastColPlus1 - 1 : 0);
    // The ROW records that follow describe at most these rows: their list
    // takes its room at once instead of copying itself as it grows.
    if (lastRowPlus1 > firstRow)
        sheet.RowInfos.reserve(sheet.RowInfos.size() + std::min<uint32_t>(lastRowPlus1 - firstRow, 0x10000));
}

void TXLSReader::ReadMergedCells() {
    if (SheetIndex < 0 || Length() < 2) return;
    const uint8_t* d = Data();
    TSheet& sheet = Workbook.Sheets[SheetIndex];
    uint32_t count = std::min<uint32_t>(GetWord(d), (Length() - 2u) / 8u);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* r = d + 2 + 8 * i;
        sheet.MergedCells.push_back({GetWord(r + 4), GetWord(r), GetWord(r + 6), GetWord(r + 2)});
    }
}

void TXLSReader::ReadColInfo() {
    if (SheetIndex < 0 || Length() < 10) return;
    const uint8_t* d = Data();
    TColumnFormat format;
    format.Col1 = GetWord(d);
    format.Col2 = GetWord(d + 2);
    format.Width = GetWord(d + 4);
    format.FormatIndex = GetWord(d + 6);
    uint16_t options = GetWord(d + 8);
    format.Hidden = options & 0x0001;
    format.UnknownOptionsFlag = options & 0x0002;
    format.OutlineLevel = (options >> 8) & 0x07;
    format.CollapsedOutline = options & 0x1000;
    Workbook.Sheets[SheetIndex].ColumnFormats.push_back(format);
}

void TXLSReader::ReadRow() {
    if (SheetIndex < 0 || Length() < 16) return;
    const uint8_t* d = Data();
    Workbook.Sheets[SheetIndex].AddRowInfo(GetWord(d), GetWord(d + 2), GetWord(d + 4), GetWord(d + 6),
                                           GetWord(d + 12), GetWord(d + 14));
}

namespace {

void SetMember(uint16_t& set, uint16_t member, bool on) {
    if (on) set |= member;
    else set &= static_cast<uint16_t>(~member);
}

// A record the workbook keeps as it is stored: its body and where it goes.
struct TStoredRecord {
    TXLSWorkbook& workbook;
    TSheet* sheet;  // null outside a sheet
    TExcelVersion version;
    uint16_t id;
    const uint8_t* d;
    uint32_t len;
    uint16_t value;  // the first word; 0 when the body is shorter
    bool lowByte;    // the first byte is not 0
    std::function<std::u16string(const uint8_t*, size_t)> eightBitText;  // in the workbook's code page
};

void ReadCalcMode(const TStoredRecord& r) {
    if (r.len < 2) return;
    if (r.value == 0) r.workbook.OptionsDialog.CalcMode = cmManual;
    else if (r.value == 1) r.workbook.OptionsDialog.CalcMode = cmAutomatic;
    else if (r.value == 0xFFFF) r.workbook.OptionsDialog.CalcMode = cmAutoExTables;
}

void ReadHeaderOrFooter(const TStoredRecord& r) {
    if (!r.sheet || r.len == 0) return;
    std::string text;
    if (r.version == xvExcel97) {
        if (r.len < 3) return;
        text = BIFFStrToString(r.version, r.d + 2, GetWord(r.d), r.d + r.len, 1252);
    } else {
        text = Utf16ToUtf8(r.eightBitText(r.d + 1, r.d[0]));
    }
    (r.id == ridHeader ? r.sheet->PrintSettings.Header : r.sheet->PrintSettings.Footer) = text;
}

void ReadPageBreaks(const TStoredRecord& r) {
    if (!r.sheet || r.len < 2) return;
    bool vertical = r.id == ridVerticalPageBreaks;
    uint32_t width = r.version == xvExcel97 ? 6 : r.version == xvExcel50 ? 2 : 0;
    if (width == 0) return;
    uint32_t count = std::min<uint32_t>(r.value, (r.len - 2) / width);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = r.d + 2 + width * i;
        int32_t a = GetWord(e) - 1;
        int32_t b = width == 6 ? GetWord(e + 2) - 1 : 0;
        int32_t c = width == 6 ? GetWord(e + 4) - 1 : (vertical ? 65535 : 255);
        if (vertical) r.sheet->PrintSettings.VertPagebreaks.push_back({a, b, c});
        else r.sheet->PrintSettings.HorizPagebreaks.push_back({a, b, c});
    }
}

void ReadWindow1(const TStoredRecord& r) {
    if (r.len >= 12) {
        TWorkbookData& w = r.workbook.Workbook;
        w.Left = GetWord(r.d);
        w.Top = GetWord(r.d + 2);
        w.Width = GetWord(r.d + 4);
        w.Height = GetWord(r.d + 6);
        uint16_t flags = GetWord(r.d + 8);
        w.Options = static_cast<uint8_t>(((flags & 0x01) ? woHidden : 0) | ((flags & 0x02) ? woIconized : 0) |
                                         ((flags & 0x08) ? woHScroll : 0) | ((flags & 0x10) ? woVScroll : 0) |
                                         ((flags & 0x20) ? woTabs : 0));
        w.SelectedTab = GetWord(r.d + 10);
    }
}

void ReadWriteAccess(const TStoredRecord& r) {
    if (r.version == xvExcel97) {
        r.workbook.UserName.clear();
    } else if (r.len >= 1) {
        std::u16string name = r.eightBitText(r.d, std::min<uint32_t>(r.len, 31));
        size_t first = name.find_first_not_of(u" \0", 0, 2);
        size_t last = name.find_last_not_of(u" \0", std::u16string::npos, 2);
        r.workbook.UserName = first == std::u16string::npos ? "" : Utf16ToUtf8(name.substr(first, last - first + 1));
    }
}

void ReadGuts(const TStoredRecord& r) {
    if (r.sheet && r.len >= 8) {
        r.sheet->RowGutter = GetWord(r.d);
        r.sheet->ColGutter = GetWord(r.d + 2);
        r.sheet->RowOutlineLevels = GetWord(r.d + 4);
        r.sheet->ColOutlineLevels = GetWord(r.d + 6);
    }
}

void ReadWsBool(const TStoredRecord& r) {
    if (r.sheet && r.len >= 2)
        r.sheet->WorkspaceOptions = static_cast<uint16_t>(
            ((r.value & 0x0001) ? woShowAutoBreaks : 0) | ((r.value & 0x0010) ? woApplyStyles : 0) |
            ((r.value & 0x0040) ? woRowSumsBelow : 0) | ((r.value & 0x0100) ? woFitToPage : 0) |
            ((r.value & 0x0400) ? woOutlineSymbols : 0));
}

void ReadHideObj(const TStoredRecord& r) {
    if (r.len >= 2 && r.value <= 2) r.workbook.OptionsDialog.ShowObjects = static_cast<TShowObjects>(r.value);
}

void ReadScl(const TStoredRecord& r) {
    if (r.sheet && r.len >= 4 && GetWord(r.d + 2) != 0)
        r.sheet->Zoom = static_cast<uint16_t>(std::nearbyint(100.0 * r.value / GetWord(r.d + 2)));
}

void ReadSetup(const TStoredRecord& r) {
    if (r.sheet && r.len >= 34) {
        TPrintSettings& p = r.sheet->PrintSettings;
        p.PaperSize = r.d[0];
        p.ScalingFactor = GetWord(r.d + 2);
        p.StartingPage = GetWord(r.d + 4);
        uint16_t flags = GetWord(r.d + 10);
        p.Options = static_cast<uint16_t>(((flags & 0x01) ? psoLeftToRight : 0) | ((flags & 0x02) ? psoPortrait : 0) |
                                          ((flags & 0x08) ? psoNoColor : 0) | ((flags & 0x10) ? psoDraftQuality : 0) |
                                          ((flags & 0x20) ? psoNotes : 0));
        p.Resolution = GetWord(r.d + 12);
        p.HeaderMargin = GetDouble(r.d + 16);
        p.FooterMargin = GetDouble(r.d + 24);
        p.Copies = GetWord(r.d + 32);
    }
}

void ReadWindow2(const TStoredRecord& r) {
    if (r.sheet && r.len >= 2) {
        r.sheet->Options = static_cast<uint16_t>(((r.value & 0x01) ? soShowFormulas : 0) | ((r.value & 0x02) ? soGridlines : 0) |
                                               ((r.value & 0x04) ? soRowColHeadings : 0) | ((r.value & 0x08) ? soFrozenPanes : 0) |
                                               ((r.value & 0x10) ? soShowZeros : 0));
        if (r.version == xvExcel97 && r.len >= 14) {
            r.sheet->Zoom = GetWord(r.d + 12);
            r.sheet->ZoomPreview = GetWord(r.d + 10);
        }
    }
}

// Only the built-in ones are kept.
void ReadStyle(const TStoredRecord& r) {
    if (r.len >= 4 && (r.value & 0x8000)) r.workbook.Styles.push_back({r.d[0], r.d[1], r.d[2], r.d[3]});
}

}  // namespace

void TXLSReader::ReadStoredOnly() {
    const uint8_t* d = Data();
    uint32_t len = Length();
    TExcelVersion version = Workbook.Version();
    TSheet* sheet = SheetIndex >= 0 ? &Workbook.Sheets[SheetIndex] : nullptr;
    uint16_t value = len >= 2 ? GetWord(d) : 0;
    bool lowByte = len >= 1 && d[0] != 0;
    const TStoredRecord record{Workbook, sheet, version, Header.Id, d, len, value, lowByte,
                               [this](const uint8_t* p, size_t count) { return EightBitText(p, count); }};
    switch (Header.Id) {
    case ridDateMode: if (len >= 2) Workbook.Date1904 = value == 1; break;
    case ridCalcCount: if (sheet && len >= 2) sheet->CalcCount = value; break;
    case ridCalcMode: ReadCalcMode(record); break;
    case ridPrecision: if (len >= 1) Workbook.OptionsDialog.PrecisionAsDisplayed = (d[0] ^ 1) != 0; break;
    case ridRefMode: if (sheet && len >= 1) SetMember(sheet->Options, soR1C1Mode, d[0] == 0); break;
    case ridDelta: if (sheet && len >= 8) sheet->Delta = GetDouble(d); break;
    case ridIteration: if (sheet && len >= 1) SetMember(sheet->Options, soIteration, lowByte); break;
    case ridHeader: case ridFooter: ReadHeaderOrFooter(record); break;
    case ridWindowProtect: if (len >= 1) Workbook.BookProtected = lowByte; break;
    case ridVerticalPageBreaks: case ridHorizontalPageBreaks: ReadPageBreaks(record); break;
    case ridLeftMargin: if (sheet && len >= 8) sheet->PrintSettings.MarginLeft = GetDouble(d); break;
    case ridRightMargin: if (sheet && len >= 8) sheet->PrintSettings.MarginRight = GetDouble(d); break;
    case ridTopMargin: if (sheet && len >= 8) sheet->PrintSettings.MarginTop = GetDouble(d); break;
    case ridBottomMargin: if (sheet && len >= 8) sheet->PrintSettings.MarginBottom = GetDouble(d); break;
    case ridPrintHeaders: if (sheet && len >= 1) SetMember(sheet->PrintSettings.Options, psoRowColHeading, lowByte); break;
    case ridPrintGridlines: if (sheet && len >= 1) SetMember(sheet->PrintSettings.Options, psoGridlines, lowByte); break;
    case ridWindow1: ReadWindow1(record); break;
    case ridBackup: if (len >= 2) Workbook.Backup = value != 0; break;
    case ridPane: if (sheet && len >= 4) { sheet->FixedRows = GetWord(d + 2); sheet->FixedCols = d[0]; } break;
    case ridDefColWidth: if (sheet && len >= 2) sheet->DefaultColWidth = value; break;
    case ridFileSharing: if (len >= 2) Workbook.ReadOnly = value == 1; break;
    case ridWriteAccess: ReadWriteAccess(record); break;
    case ridSaveRecalc: if (len >= 1) Workbook.SaveRecalc = d[0]; break;
    case ridGuts: ReadGuts(record); break;
    case ridWsBool: ReadWsBool(record); break;
    case ridGridSet: if (sheet && len >= 2) sheet->GridSet = value; break;
    case ridHCenter: if (sheet && len >= 2 && value != 0) sheet->PrintSettings.Options |= psoHorizCenter; break;
    case ridVCenter: if (sheet && len >= 1) SetMember(sheet->PrintSettings.Options, psoVertCenter, lowByte); break;
    case ridCountry: if (len >= 4) { Workbook.CountryDefault = value; Workbook.CountrySystem = GetWord(d + 2); } break;
    case ridHideObj: ReadHideObj(record); break;
    case ridScl: ReadScl(record); break;
    case ridSetup: ReadSetup(record); break;
    case ridBookBool: if (len >= 2) Workbook.OptionsDialog.SaveExtLinkVal = value != 0; break;
    case ridProt4Rev: if (len >= 1) Workbook.Prot4Rev = d[0]; break;
    case ridRefreshAll: if (len >= 1) Workbook.RefreshAll = lowByte; break;
    case ridDefaultRowHeight: if (sheet && len >= 4) sheet->DefaultRowHeight = GetWord(d + 2); break;
    case ridWindow2: ReadWindow2(record); break;
    case ridStyle: ReadStyle(record); break;
    default:
        break;
    }
}
