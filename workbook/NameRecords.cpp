/*
 * Decodes the records that carry defined names and references to other workbooks, and hands the
 * decoded pieces to TNameDefs. Each reader checks a minimum size, takes fixed fields from known
 * offsets and then walks the variable part with a pointer that is clipped to the end of the
 * record. Lengths stored in the record are cut to the bytes that are there, so a short record
 * yields shorter data instead of an error here. A defined name also gets an entry in TAreaNames,
 * linked to the definition just added.
 */
#include "NameRecords.h"

#include <algorithm>

namespace {

// Bytes of a BIFF8 string of `count` characters whose flag byte is at p.
size_t StringBytes(const uint8_t* p, const uint8_t* end, size_t count) {
    // With nothing left at p there is no flag byte to count either. Otherwise 5 characters with
    // flag bit 0 set take 1 + 5 * 2 = 11 bytes. The result can exceed what the record holds, so
    // callers clip the pointer they advance by it.
    if (p >= end) return 0;
    return 1 + count * ((p[0] & 0x01) ? 2 : 1);
}

const uint8_t* Clip(const uint8_t* p, const uint8_t* end) { return std::min(p, end); }

std::string Text(const uint8_t* p, const uint8_t* end, size_t count, int codePage) {
    return p < end ? BIFFStrToString(xvExcel97, p, count, end, codePage) : std::string();
}

}  // namespace

void ReadNameRecord(TNameDefs& names, TAreaNames& areaNames, const uint8_t* data, size_t size,
                    TExcelVersion version, int codePage) {
    // 14 bytes of fixed fields and at least the flag byte of the name.
    if (version != xvExcel97 || size < 15) return;
    const uint8_t* end = data + size;
    const uint8_t nameLength = data[3];
    const std::string nameText = Text(data + 14, end, nameLength, codePage);
    const uint8_t* tokens = Clip(data + 14 + StringBytes(data + 14, end, nameLength), end);
    const uint32_t tokenLength =
        std::min<uint32_t>(GetWord(data + 4), static_cast<uint32_t>(end - tokens));
    // The name is added first because the area entry below needs its index to link to it.
    const int32_t index = names.AddName(GetWord(data), GetWord(data + 6), tokens, tokenLength,
                                        nameText, GetWord(data + 8));
    TAreaName& area = areaNames.Add();
    area.AreaName = nameText;
    area.Definition.assign(tokens, tokens + tokenLength);
    // A pointer, not a copy: it is good only while that definition stays at its address.
    area.LinkedName = &names.Name(index);
}

void ReadExternSheetRecord(TNameDefs& names, const uint8_t* data, size_t size, TExcelVersion version) {
    if (version != xvExcel97 || size < 2) return;
    // Six bytes an entry: a record of 20 bytes that claims 5 entries gives (20 - 2) / 6 = 3.
    const size_t count = std::min<size_t>(GetWord(data), (size - 2) / 6);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* entry = data + 2 + 6 * i;
        names.AddExternSheet(GetWord(entry), GetWord(entry + 2), true, GetWord(entry + 4));
    }
}

void ReadExternCountRecord(TNameDefs& names, const uint8_t* data, size_t size, TExcelVersion version) {
    if (version != xvExcel97 || size < 2) return;
    names.ExternCount = GetWord(data);
}

void ReadSupBookRecord(TNameDefs& names, const uint8_t* data, size_t size, TExcelVersion version,
                       int codePage) {
    if (size < 4) return;
    (void)version;
    const uint8_t* end = data + size;
    // A reference to this workbook or to add-in functions is the sheet count
    // and two marker bytes only.
    if (size == 4) {
        // The two marker bytes are passed on unchanged as a two-character string, which takes the
        // place of a file name.
        names.AddSupBook(std::string(reinterpret_cast<const char*>(data + 2), 2));
        return;
    }
    const uint16_t sheetCount = GetWord(data);
    const uint8_t* p = data + 2;
    auto readString = [&]() {
        const size_t count = GetWord(p);
        p = Clip(p + 2, end);
        std::string text = Text(p, end, count, codePage);
        p = Clip(p + StringBytes(p, end, count), end);
        return text;
    };
    const std::string fileName = readString();
    std::vector<std::string> sheetNames;
    // A further name needs at least its two length bytes, so a record that ends early gives fewer
    // names than sheetCount.
    for (uint16_t i = 0; i < sheetCount && p + 2 <= end; ++i) sheetNames.push_back(readString());
    names.AddSupBook(fileName, sheetNames);
}

void ReadExternNameRecord(TNameDefs& names, const uint8_t* data, size_t size, TExcelVersion version,
                          int codePage) {
    if (version != xvExcel97 || size < 7) return;
    const uint8_t* end = data + size;
    const uint16_t options = GetWord(data);
    const uint8_t nameLength = data[6];
    const std::string nameText = Text(data + 7, end, nameLength, codePage);
    const uint8_t* after = Clip(data + 7 + StringBytes(data + 7, end, nameLength), end);
    const uint8_t* definition = after;
    uint32_t definitionSize = static_cast<uint32_t>(end - after);
    // With options 0 or 1 a length word precedes the definition; with other values all the bytes
    // after the name are the definition. If the word says 10 but 6 bytes follow it, 6 are taken.
    if (options <= 1) {
        if (after + 2 <= end) {
            definition = after + 2;
            definitionSize = std::min<uint32_t>(GetWord(after), static_cast<uint32_t>(end - definition));
        } else {
            definitionSize = 0;
        }
    }
    names.AddExternName(options, nameText, definition, definitionSize);
}
