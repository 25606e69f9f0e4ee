// Defined names and external references from their record bodies.

#include "AreaNames.h"
#include "NameDefs.h"
#include "NameRecords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using TBytes = std::vector<uint8_t>;

// Builds NAME, EXTERNSHEET, SUPBOOK and EXTERNNAME record bodies byte by byte, hands them to the
// readers and checks what lands in the name tables. No file or stream is involved, so version and
// code page are passed in by each test. A name record fills two lists, the definition and an area
// name that points back to it. Books must be read before the external names that belong to them,
// since such a name joins a book already in the table.
TBytes NameRecord(const std::string& name, const TBytes& tokens, uint16_t tab) {
    TBytes b(15, 0);
    b[3] = static_cast<uint8_t>(name.size());
    b[4] = static_cast<uint8_t>(tokens.size());
    b[6] = 1;
    b[8] = static_cast<uint8_t>(tab);
    b.insert(b.end(), name.begin(), name.end());
    b.insert(b.end(), tokens.begin(), tokens.end());
    return b;
}

TEST(Names, NameRecordsGiveADefinitionAndAnAreaName) {
    TNameDefs names;
    TAreaNames areas;
    // An area token: 0x3B, a two-byte sheet reference, then rows 1 to 2 and columns 3 to 4, eleven
    // bytes in all.
    const TBytes tokens{0x3B, 0, 0, 1, 0, 2, 0, 3, 0, 4, 0};
    const TBytes record = NameRecord("Data", tokens, 2);
    ReadNameRecord(names, areas, record.data(), record.size(), xvExcel97, 1252);
    ASSERT_EQ(names.NameCount(), 1);
    const TWorkbookName& name = names.Name(0);
    EXPECT_EQ(name.NameText, "Data");
    EXPECT_EQ(name.Definition, tokens);
    EXPECT_EQ(name.ExternSheetIndex, 1);
    EXPECT_EQ(name.TabIndex, 2);
    ASSERT_EQ(areas.Count(), 1);
    EXPECT_EQ(areas.Items(0).AreaName, "Data");
    EXPECT_EQ(areas.Items(0).Definition, tokens);
    EXPECT_EQ(areas.Items(0).LinkedName, &names.Name(0));

    // A token length past the record's end takes what is there; BIFF5 names
    // are not read.
    TBytes cut = record;
    // The length field now claims 200 token bytes while 11 follow, so the definition must come out
    // as 11.
    cut[4] = 200;
    ReadNameRecord(names, areas, cut.data(), cut.size(), xvExcel97, 1252);
    EXPECT_EQ(names.Name(1).DefinitionSize(), tokens.size());
    // The count stays at 2 because this call adds nothing.
    ReadNameRecord(names, areas, record.data(), record.size(), xvExcel50, 1252);
    EXPECT_EQ(names.NameCount(), 2);
}

TEST(Names, ExternSheetEntriesAreAllAppended) {
    TNameDefs names;
    const TBytes record{3, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 1, 0};  // count 3, two entries held
    ReadExternSheetRecord(names, record.data(), record.size(), xvExcel97);
    ASSERT_EQ(names.ExternSheets.size(), 2u);
    EXPECT_EQ(names.ExternSheet(1), (TExternSheet{0, 1, 1}));
    // Both entries read above are equal, and the lookup answers with the first one's index.
    EXPECT_EQ(names.AddExternSheet(0, 1, false, 1), 0);
}

TEST(Names, SupBooksAndExternNames) {
    TNameDefs names;
    const TBytes noBook{0, 0, 0, 0, 0, 0, 3, 0, 'S', 'U', 'M', 2, 0, 0x1C, 0x17};
    try {
        ReadExternNameRecord(names, noBook.data(), noBook.size(), xvExcel97, 1252);
        FAIL() << "no error";
    } catch (const ENameDefsError& e) {
        EXPECT_STREQ(e.what(), "No SUPBOOK for EXTERNNAME");
    }

    // The two bytes after the sheet count mark the workbook itself. Reading this record twice must
    // leave one book.
    const TBytes self{2, 0, 0x01, 0x04};
    ReadSupBookRecord(names, self.data(), self.size(), xvExcel97, 1252);
    ReadSupBookRecord(names, self.data(), self.size(), xvExcel97, 1252);
    ASSERT_EQ(names.SupBooks.size(), 1u);
    EXPECT_EQ(names.SupBook(0).FileName, "\x01\x04");

    // An external workbook with two sheets.
    TBytes external{2, 0, 5, 0, 0};
    // The literal is split because "\x01a" would be taken as the single character 0x1A.
    for (char c : std::string("\x01" "a.xl")) external.push_back(static_cast<uint8_t>(c));
    for (const std::string sheet : {"S1", "S2"}) {
        external.insert(external.end(), {2, 0, 0});
        external.insert(external.end(), sheet.begin(), sheet.end());
    }
    ReadSupBookRecord(names, external.data(), external.size(), xvExcel97, 1252);
    ASSERT_EQ(names.SupBooks.size(), 2u);
    EXPECT_EQ(names.SupBook(1).FileName, "\x01" "a.xl");
    EXPECT_EQ(names.SupBook(1).SheetNames, (std::vector<std::string>{"S1", "S2"}));

    // The record that failed before now succeeds and goes to the book read last, index 1.
    ReadExternNameRecord(names, noBook.data(), noBook.size(), xvExcel97, 1252);
    ASSERT_EQ(names.SupBook(1).ExternNames.size(), 1u);
    const TExternName& name = *names.SupBook(1).ExternNames[0];
    EXPECT_EQ(name.NameText, "SUM");
    EXPECT_EQ(name.Definition, (TBytes{0x1C, 0x17}));

    // A nonzero count is planted so that the check after Clear proves a reset.
    names.ExternCount = 4;
    names.Clear();
    EXPECT_TRUE(names.SupBooks.empty());
    EXPECT_EQ(names.ExternCount, 0);
}

}  // namespace
