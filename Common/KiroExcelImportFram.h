#pragma once
// The frame through which the Excel import dialog uses the mapping grid: it
// owns one grid that fills it, loads a rule element and a sheet into it and
// runs the two recognitions. Everything else the dialog reads from Grid.

#include <string>

#include <pugixml.hpp>

#include "VelaControls.h"

class TVelaExcelGrid;
class TGridWorkbook;

class TKiroExcelImportFrame : public TFrame {
public:
    explicit TKiroExcelImportFrame(TComponent* owner);
    // Frees the grid; every interface obtained from it or its records must
    // have been released before.
    ~TKiroExcelImportFrame() override;
    std::string ClassName() const override { return "TKiroExcelImportFrame"; }

    // The rule element ("ExcelGridRule") of a rule file; a missing element
    // is an assertion failure and leaves the grid as it was.
    void LoadGridRule(pugi::xml_node node);
    // A file that does not exist is an assertion failure and leaves the grid
    // as it was; everything else is the grid's. True when the sheet loaded.
    bool LoadFromExcel(const std::string& fileName, const std::string& sheetName);
    // The same for the sheet at position `sheetIndex`, still named exactly
    // `sheetName` (TVelaExcelGrid::LoadFromExcel).
    bool LoadFromExcel(const std::string& fileName, int sheetIndex, const std::string& sheetName);
    // The same from a workbook read already (TVelaExcelGrid::LoadFromWorkbook).
    bool LoadFromWorkbook(const TGridWorkbook& workbook, int sheetIndex, const std::string& sheetName);
    void RecognizeFields();
    void RecognizeRecords();

    TVelaExcelGrid* const Grid;  // owned
};
