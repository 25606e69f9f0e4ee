// Record handlers of drawings, comments, validations and hyperlinks: the
// workbook stores what they hold and the system never reads it.

#include "CodePage.h"
#include "XLSReader.h"
#include "XLSWorkbook.h"

#include <algorithm>

namespace {


std::u16string Utf16At(const uint8_t* data, size_t size, size_t offset, size_t units) {
    if (offset >= size) return {};
    units = std::min(units, (size - offset) / 2);
    std::u16string text(units, u'\0');
    for (size_t i = 0; i < units; ++i) text[i] = static_cast<char16_t>(GetWord(data + offset + 2 * i));
    while (!text.empty() && text.back() == u'\0') text.pop_back();
    return text;
}

}  // namespace

void TXLSReader::ReadDrawingGroup() {
    if (Workbook.Version() != xvExcel97) return;
    std::vector<uint8_t>& joined = Workbook.DrawingGroup;
    joined.insert(joined.end(), Data(), Data() + Length());
    TBIFFHeader header;
    std::vector<uint8_t> data;
    while (true) {
        uint32_t start = Stream.Position();
        if (!ReadNextRecord(header, data)) break;
        if (header.Id != ridContinue && header.Id != ridMsoDrawingGroup) {
            Stream.Seek(static_cast<int32_t>(start), 0);
            break;
        }
        joined.insert(joined.end(), data.begin(), data.end());
    }
}

void TXLSReader::ReadObj() {
    if (SheetIndex < 0) return;
    const uint8_t* d = Data();
    uint32_t len = Length();
    uint16_t objectId = 0;
    bool isComment = false;
    for (uint32_t pos = 0; pos + 4 <= len;) {
        uint16_t type = GetWord(d + pos), size = GetWord(d + pos + 2);
        if (type == 0x0015 && len >= 8) objectId = GetWord(d + 6);
        if (type == 0x000D) {
            isComment = true;
            break;
        }
        if (type == 0x0000) break;
        pos += 4u + size;
    }
    if (!isComment) return;
    // The comment's text: TXO (after drawing records), then CONTINUE records
    // with the characters and one with the formatting runs.
    TBIFFHeader header;
    std::vector<uint8_t> data;
    uint32_t start = Stream.Position();
    while (ReadNextRecord(header, data) && header.Id == ridMsoDrawing) {
        Workbook.Sheets[SheetIndex].Drawings.push_back(data);
        start = Stream.Position();
    }
    if (header.Id != ridTxo || data.size() < 12) {
        Stream.Seek(static_cast<int32_t>(start), 0);
        return;
    }
    uint32_t charsLeft = GetWord(data.data() + 10);
    TNote note;
    note.ObjectId = objectId;
    while (charsLeft > 0) {
        start = Stream.Position();
        if (!ReadNextRecord(header, data) || header.Id != ridContinue || data.empty()) {
            Stream.Seek(static_cast<int32_t>(start), 0);
            break;
        }
        bool wide = data[0] != 0;
        size_t units = std::min<size_t>(charsLeft, (data.size() - 1) / (wide ? 2 : 1));
        if (wide) note.Text += Utf16At(data.data(), data.size(), 1, units);
        else note.Text += Latin1ToUtf16(std::string_view(reinterpret_cast<const char*>(data.data() + 1), units));
        charsLeft -= static_cast<uint32_t>(units);
        if (units == 0) break;
    }
    // The formatting runs.
    start = Stream.Position();
    if (!ReadNextRecord(header, data) || header.Id != ridContinue) Stream.Seek(static_cast<int32_t>(start), 0);
    Workbook.Sheets[SheetIndex].Notes.push_back(std::move(note));
}

void TXLSReader::ReadNote() {
    if (SheetIndex < 0 || Length() < 8) return;
    const uint8_t* d = Data();
    for (TNote& note : Workbook.Sheets[SheetIndex].Notes) {
        if (note.ObjectId == GetWord(d + 6)) {
            note.Row = GetWord(d);
            note.Col = GetWord(d + 2);
            note.Placed = true;
            break;
        }
    }
}

void TXLSReader::ReadValidations() {
    if (SheetIndex < 0 || Length() < 18) return;
    TSheet& sheet = Workbook.Sheets[SheetIndex];
    sheet.Validations.emplace_back(Data(), Data() + Length());
    // The DV records that follow, each kept whole; the count cannot exceed
    // what the stream still holds.
    uint32_t count = GetDWord(Data() + 14);
    TBIFFHeader header;
    std::vector<uint8_t> data;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t start = Stream.Position();
        if (!ReadNextRecord(header, data) || header.Id != ridDV) {
            Stream.Seek(static_cast<int32_t>(start), 0);
            break;
        }
        sheet.Validations.push_back(data);
    }
}

void TXLSReader::ReadHyperlink() {
    if (SheetIndex < 0 || Length() < 32) return;
    const uint8_t* d = Data();
    uint32_t len = Length();
    THyperlink link;
    link.Key = CellKey(GetWord(d + 4), GetWord(d));
    uint32_t flags = GetDWord(d + 28);
    if (flags == 0x03) {
        if (len < 52) return;
        link.Target = Utf16At(d, len, 52, GetDWord(d + 48) / 2);
        link.Description = link.Target;
    } else if (flags == 0x17) {
        if (len < 36) return;
        uint32_t descriptionUnits = GetDWord(d + 32);
        link.Description = Utf16At(d, len, 36, descriptionUnits);
        size_t after = 36 + 2 * static_cast<size_t>(descriptionUnits) + 16;
        if (after + 4 > len) return;
        link.Target = Utf16At(d, len, after + 4, GetDWord(d + after) / 2);
    } else {
        return;
    }
    Workbook.Sheets[SheetIndex].Hyperlinks.push_back(std::move(link));
}
