#include "XLSReader.h"

#include "CodePage.h"
#include "NameRecords.h"
#include "XLSWorkbook.h"

#include <cmath>
#include <cstring>

namespace {


bool IsBofId(uint16_t id) { return id == ridBof2 || id == ridBof3 || id == ridBof4 || id == ridBof; }

}  // namespace

TXLSReader::TXLSReader(TXLSWorkbook& workbook) : Workbook(workbook) {
    Stream.KeepSubStorages = workbook.PreserveMacros;
}

void TXLSReader::ReadRecords() {
    std::string name = Workbook.Filename;
    ReadRecords([name](TXLSStream& stream) { return stream.Open(name); });
}

void TXLSReader::ReadRecords(const std::function<TExcelVersion(TXLSStream&)>& open) {
    SheetIndex = -1;
    BofCount = -1;
    InWorksheet = false;
    inSubstream_ = false;
    reachedLastEof_ = false;
    SheetNames.clear();
    SharedFormulas.clear();
    RecordPositions.fill(0);
    struct TCloseGuard {
        TXLSReader& reader;
        ~TCloseGuard() {
            reader.Stream.Close();
            reader.record_ = nullptr;
        }
    } guard{*this};

    Stream.ExtraObjects = &Workbook.ExtraObjects;
    Stream.KeepSubStorages = Workbook.PreserveMacros;
    Workbook.SetVersion(open(Stream));

    if (!Stream.ReadHeader(Header) || !IsBofId(Header.Id)) {
        const std::string kind = Workbook.Version() == xvNone ? Stream.PlainFileKind() : std::string();
        if (kind.empty()) throw EXLSError("BOF is missing in file");
        throw EXLSError("BOF is missing in file: the file is " + kind +
                        ", not an Excel workbook; only \".xls\" workbooks (BIFF2 to BIFF8) are read");
    }
    if (Header.Length > 256) throw EXLSError("Invalid BOF size");
    ReadRecordData();
    inSubstream_ = true;
    uint16_t type = Header.Length >= 4 ? GetWord(Data() + 2) : 0;
    // A BIFF4 workbook of several sheets keeps fonts and cell formats per
    // sheet and names its sheets in records this reader does not know:
    // refused rather than read wrongly or read as empty.
    if (Header.Id == ridBof4 && type == 0x0100)
        throw EXLSError("BIFF4 workbooks of several sheets are not supported");
    if (type == 0x0010) {
        // A single-sheet BIFF2-4 file: its cells go to the first sheet.
        SheetIndex = 0;
        InWorksheet = true;
    }
    Workbook.IsMac = Workbook.Version() == xvExcel97 && Header.Length >= 12 &&
                     (GetDWord(Data() + 8) & 0x10) != 0;
    ReadLoop();
}

void TXLSReader::ReadLoop() {
    recordCount_ = 0;
    int progress = 0;
    auto fire = [this](int value) {
        if (Workbook.OnProgress) Workbook.OnProgress(this, value);
    };
    fire(0);
    try {
        while (Stream.ReadHeader(Header)) {
            ++recordCount_;
            if (Header.Length > Workbook.MaxRecSize()) {
                Stream.Seek(Header.Length, 1);
                continue;
            }
            ReadRecordData();
            if (++progress == 100) {
                double share = Stream.StreamSize() ? static_cast<double>(Stream.Position()) * 100.0 /
                                                         Stream.StreamSize()
                                                   : 100.0;
                fire(static_cast<int>(std::nearbyint(std::fmin(share, 100.0))));
                progress = 0;
            }
            if (!Dispatch()) {
                reachedLastEof_ = true;
                break;
            }
            // The older positions move up one place in one block move.
            std::memmove(RecordPositions.data() + 1, RecordPositions.data(),
                         (RecordPositions.size() - 1) * sizeof(RecordPositions[0]));
            RecordPositions[0] = Stream.Position();
        }
    } catch (const std::exception& e) {
        throw EXLSError("Error on reading record # " + std::to_string(recordCount_) + "\r" + e.what());
    }
    CheckStreamEnd();
    fire(100);
}

// A stream that ends inside a substream, or before a worksheet that its
// BOUNDSHEET places beyond the end, is cut: read as complete it would hand
// out part of a workbook as all of it.
void TXLSReader::CheckStreamEnd() const {
    if (reachedLastEof_) return;
    if (inSubstream_) {
        if (SheetIndex >= 0 && SheetIndex < Workbook.Sheets.Count() && (BofCount >= 0 || SheetNames.empty()))
            throw EXLSError("The sheet \"" + Workbook.Sheets[SheetIndex].Name() + "\" ends before its end record");
        throw EXLSError("The workbook globals end before their end record");
    }
    for (size_t k = static_cast<size_t>(BofCount + 1); k < SheetNames.size(); ++k)
        if (SheetNames[k].Type == 0 && SheetNames[k].BofOffset >= Stream.StreamSize())
            throw EXLSError("The sheet \"" + Utf16ToUtf8(SheetNames[k].Name) + "\" is missing: the stream ends before it");
}

TSheet& TXLSReader::CurrentSheet() {
    if (SheetIndex < 0 || SheetIndex >= Workbook.Sheets.Count())
        throw EXLSError("Cell record outside a worksheet");
    return Workbook.Sheets[SheetIndex];
}

void TXLSReader::ConsumeChart(std::vector<uint8_t>& records, const std::string& chart) {
    // The chart's BOF, then every record up to and including its EOF, each
    // whole whatever its length.
    auto keep = [&records](const TBIFFHeader& header, const uint8_t* data, uint32_t length) {
        uint8_t raw[4] = {static_cast<uint8_t>(header.Id), static_cast<uint8_t>(header.Id >> 8),
                          static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
        records.insert(records.end(), raw, raw + 4);
        if (data) records.insert(records.end(), data, data + length);
    };
    keep(Header, Data(), Header.Length);
    int depth = 1;
    TBIFFHeader header;
    while (depth > 0 && Stream.ReadHeader(header)) {
        const uint8_t* data = Stream.Peek(header.Length);
        uint32_t length = header.Length;
        if (!data) {  // cut by the end of the stream
            length = Stream.StreamSize() - Stream.Position();
            data = Stream.Peek(length);
        }
        keep(header, data, length);
        Stream.Seek(static_cast<int32_t>(length), 1);
        if (IsBofId(header.Id)) ++depth;
        else if (header.Id == ridEof) --depth;
    }
    if (depth > 0) throw EXLSError(chart + " ends before its end record");
}

// The index of the sheet name of the substream whose BOF was just read:
// the BOUNDSHEET entry that gives this BOF's stream offset, else the next
// one in order (writers that leave the offsets at 0, or a BOUNDSHEET of a
// module that has no substream, must not shift the names).
int32_t TXLSReader::NextSheetName() const {
    uint32_t bofOffset = Stream.Position() - Length() - 4;
    for (size_t k = static_cast<size_t>(BofCount + 1); k < SheetNames.size(); ++k)
        if (SheetNames[k].BofOffset == bofOffset) return static_cast<int32_t>(k);
    return BofCount + 1;
}

void TXLSReader::HandleBof() {
    uint16_t type = Header.Length >= 4 ? GetWord(Data() + 2) : 0;
    if (!InWorksheet) InWorksheet = type == 0x0010;
    if (type == 0x0020) {
        if (InWorksheet && SheetIndex >= 0) {
            // An embedded chart; files before BIFF8 have no drawing record
            // that would have made its entry, so the chart makes its own.
            TSheet& sheet = Workbook.Sheets[SheetIndex];
            sheet.InFileCharts.push_back({});
            ConsumeChart(sheet.InFileCharts.back().Records, "A chart of sheet \"" + sheet.Name() + "\"");
        } else {
            BofCount = NextSheetName();
            if (BofCount >= static_cast<int32_t>(SheetNames.size()))
                throw EXLSError("Substream " + std::to_string(BofCount + 1) + " has no sheet name");
            Workbook.InFileCharts.push_back({SheetNames[BofCount].Name, {}});
            ConsumeChart(Workbook.InFileCharts.back().Records,
                         "The chart sheet \"" + Utf16ToUtf8(SheetNames[BofCount].Name) + "\"");
        }
        return;
    }
    BofCount = NextSheetName();
    if (BofCount >= static_cast<int32_t>(SheetNames.size()))
        throw EXLSError("Substream " + std::to_string(BofCount + 1) + " has no sheet name");
    inSubstream_ = true;
    ++SheetIndex;
    if (SheetIndex > 0) Workbook.Sheets.Add();
    Workbook.Sheets[SheetIndex].SetWideName(SheetNames[BofCount].Name);
}

bool TXLSReader::Dispatch() {
    TExcelVersion version = Workbook.Version();
    switch (Header.Id) {
    case ridBof2: case ridBof3: case ridBof4: case ridBof:
        HandleBof();
        return true;
    case ridEof:
        InWorksheet = false;
        inSubstream_ = false;
        SharedFormulas.clear();
        return !SheetNames.empty() && BofCount < static_cast<int32_t>(SheetNames.size()) - 1;
    // Cell values.
    case ridBlank: ReadBlank(); break;
    case ridMulBlank: ReadMulBlank(); break;
    case ridNumber: ReadNumber(); break;
    case ridRK2: case ridRK: ReadRK(); break;
    case ridMulRK: ReadMulRK(); break;
    case ridBoolErr: ReadBoolErr(); break;
    case ridLabel: ReadLabel(); break;
    case ridRString: ReadRString(); break;
    case ridLabelSST: ReadLabelSST(); break;
    case ridBlank2: if (version < xvExcel30) ReadBiff2Blank(); break;
    case ridInteger2: ReadBiff2Integer(); break;
    case ridNumber2: ReadBiff2Number(); break;
    case ridLabel2: ReadBiff2Label(); break;
    case ridBoolErr2: if (version < xvExcel30) ReadBiff2BoolErr(); break;
    // Formulas.
    case ridFormula: ReadFormula(); break;
    case ridFormula3: case ridFormula4: ReadFormula34(); break;
    // Shared strings.
    case ridSST: ReadSST(); break;
    // Globals and sheet settings.
    case ridBoundSheet: ReadBoundSheet(); break;
    case ridCodepage: ReadCodepage(); break;
    case ridPalette: ReadPalette(); break;
    case ridDimensions2: case ridDimensions: ReadDimensions(); break;
    case ridMergedCells: ReadMergedCells(); break;
    case ridColInfo: ReadColInfo(); break;
    case ridRow: ReadRow(); break;
    case ridFilePass: throw EXLSError("File is password protected");
    // Drawings, comments, validations and links, stored only.
    case ridMsoDrawingGroup: ReadDrawingGroup(); break;
    case ridMsoDrawing:
        if (SheetIndex >= 0) Workbook.Sheets[SheetIndex].Drawings.emplace_back(Data(), Data() + Length());
        break;
    case ridObj: ReadObj(); break;
    case ridNote: ReadNote(); break;
    case ridDVal: ReadValidations(); break;
    case ridHLink: ReadHyperlink(); break;
    // Fonts, number formats and cell formats.
    case ridFont2: case ridFont:
        ReadFontRecord(Workbook.Fonts, Data(), Length(), version, Workbook.TextCodePage());
        break;
    case ridFormat: case ridFormat2:
        ReadFormatRecord(Workbook.Formats, Data(), Length(), version, Workbook.TextCodePage());
        break;
    case ridXF2: if (version < xvExcel30) ReadXFRecord(Workbook.Formats, Data(), Length(), version); break;
    case ridXF: case ridXF3: case ridXF4:
        ReadXFRecord(Workbook.Formats, Data(), Length(), version);
        break;
    // Defined names and external references.
    case ridName2: case ridName:
        ReadNameRecord(Workbook.NameDefs, Workbook.AreaNames, Data(), Length(), version, Workbook.TextCodePage());
        break;
    case ridExternSheet: ReadExternSheetRecord(Workbook.NameDefs, Data(), Length(), version); break;
    case ridExternCount: ReadExternCountRecord(Workbook.NameDefs, Data(), Length(), version); break;
    case ridSupBook: ReadSupBookRecord(Workbook.NameDefs, Data(), Length(), version, Workbook.TextCodePage()); break;
    case ridExternName2: case ridExternName:
        ReadExternNameRecord(Workbook.NameDefs, Data(), Length(), version, Workbook.TextCodePage());
        break;
    default: ReadStoredOnly(); break;
    }
    return true;
}
