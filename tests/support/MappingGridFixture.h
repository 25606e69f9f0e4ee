#pragma once
// A mapping grid on a window-less application, filled from a small table of
// texts held in memory (optionally starting further down the sheet), with
// rule elements given as XML text.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CodePage.h"
#include "ExcelGridFactory.h"
#include "GridWorkbook.h"
#include "Sheet.h"
#include "VelaApplication.h"
#include "VelaExcelGrid.h"

class MappingGridTest : public ::testing::Test {
public:
    using TTable = std::vector<std::vector<std::string>>;

protected:
    void SetUp() override {
        TApplication::Instance(true);
        grid = std::make_unique<TVelaExcelGrid>(nullptr);
    }

    // rows[r][c] goes to sheet cell (c, firstRow + r): data row r + 1 of the
    // grid, grid row r + 4, shows the sheet's row firstRow + r + 1 as Excel
    // numbers it.
    void LoadTable(const TTable& rows, int firstRow = 0) {
        TSheet& sheet = workbook.FirstSheet();
        std::size_t cols = 1;
        for (const auto& row : rows) cols = std::max(cols, row.size());
        sheet.FirstCol = 0;
        sheet.FirstRow = static_cast<std::uint16_t>(firstRow);
        sheet.LastCol = static_cast<std::uint16_t>(cols - 1);
        sheet.LastRow = static_cast<std::uint16_t>(firstRow + rows.size() - 1);
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (std::size_t c = 0; c < rows[r].size(); ++c)
                if (!rows[r][c].empty())
                    sheet.WriteWideString(static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(firstRow + r),
                                          Utf8ToUtf16(rows[r][c]), 0);
        grid->LoadFromSheet(sheet);
    }

    // Loads the rule element of an XML text (its root or the first
    // "ExcelGridRule" below it).
    void LoadRules(const std::string& xml) {
        document = LoadRuleDocumentFromText(xml, "test");
        pugi::xml_node node = FindExcelGridRule(*document);
        if (!node) node = document->document_element();
        TExcelGridFactory().LoadMappingFromXML(*grid, node);
    }

    std::string Cell(int col, int row) const { return grid->InnerGrid->GetCell(col, row); }
    // Names of the fields mapped to a grid column, as row 0 shows them.
    std::string Mapped(int col) const { return Cell(col, 0); }

    TGridWorkbook workbook;
    std::unique_ptr<TVelaExcelGrid> grid;
    std::unique_ptr<pugi::xml_document> document;
};

// A field element with an alias rule.
inline std::string AliasField(const std::string& name, const std::string& code, const std::string& keyNames,
                              int dataKind = 0, bool visible = true) {
    return "<MappingField Name=\"" + name + "\" Code=\"" + code + "\" Visible=\"" + (visible ? "True" : "False") +
           "\" DataKind=\"" + std::to_string(dataKind) +
           "\" ExtendInfo=\"\"><FieldMapRule ClassName=\"TAliasNameFieldMapRule\" KeyNames=\"" + keyNames +
           "\"/></MappingField>";
}

// A record-type element with a single-column rule.
inline std::string RegExprRecord(const std::string& name, const std::string& code, const std::string& field,
                                 const std::string& regExpr) {
    return "<MappingRecord Name=\"" + name + "\" Code=\"" + code +
           "\"><RecordMapRule ClassName=\"TRegExprRecordMapRule\" FieldName=\"" + field + "\" RegExpr=\"" +
           regExpr + "\"/></MappingRecord>";
}

inline std::string RuleElement(const std::string& fields, const std::string& records, bool multiFields = false,
                               bool multiRecords = false) {
    return std::string("<ExcelGridRule AllowMultiFields=\"") + (multiFields ? "True" : "False") +
           "\" AllowMultiRecords=\"" + (multiRecords ? "True" : "False") + "\"><MappingFields>" + fields +
           "</MappingFields><MappingRecords>" + records + "</MappingRecords></ExcelGridRule>";
}
