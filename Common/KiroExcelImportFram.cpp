/*
 * Wraps a mapping grid that fills the frame and hands rule loading, sheet loading and recognition
 * on to it.
 */
#include "KiroExcelImportFram.h"

#include "ExcelGridFactory.h"
#include "GridAssert.h"
#include "VelaPaths.h"
#include "VelaExcelGrid.h"

namespace {

constexpr int kFrameWidth = 320;
constexpr int kFrameHeight = 240;

}  // namespace

TKiroExcelImportFrame::TKiroExcelImportFrame(TComponent* owner)
    : TFrame(owner), Grid(new TVelaExcelGrid(nullptr)) {
    SetName("KiroExcelImportFrame");
    SetBounds(0, 0, kFrameWidth, kFrameHeight);
    Grid->SetParent(this);
    Grid->SetAlign(alClient);
}

// The grid was created without an owner, so the frame frees it itself.
TKiroExcelImportFrame::~TKiroExcelImportFrame() { delete Grid; }

void TKiroExcelImportFrame::LoadGridRule(pugi::xml_node node) {
    // An empty pugi node tests false and stops here, before the factory reads it.
    VELA_GRID_ASSERT(node, "KiroExcelImportFram: no rule element");
    TExcelGridFactory().LoadMappingFromXML(*Grid, node);
}

bool TKiroExcelImportFrame::LoadFromExcel(const std::string& fileName, const std::string& sheetName) {
    // A missing file fails the assertion with its name; the returned bool then carries only the
    // grid's own result.
    VELA_GRID_ASSERT(FileExists(fileName), ("KiroExcelImportFram: no file " + fileName).c_str());
    return Grid->LoadFromExcel(fileName, sheetName);
}

bool TKiroExcelImportFrame::LoadFromExcel(const std::string& fileName, int sheetIndex, const std::string& sheetName) {
    VELA_GRID_ASSERT(FileExists(fileName), ("KiroExcelImportFram: no file " + fileName).c_str());
    return Grid->LoadFromExcel(fileName, sheetIndex, sheetName);
}

// Takes a workbook already in memory, so there is no file to check first.
bool TKiroExcelImportFrame::LoadFromWorkbook(const TGridWorkbook& workbook, int sheetIndex,
                                             const std::string& sheetName) {
    return Grid->LoadFromWorkbook(workbook, sheetIndex, sheetName);
}

void TKiroExcelImportFrame::RecognizeFields() { Grid->RecognizeFields(); }

void TKiroExcelImportFrame::RecognizeRecords() { Grid->RecognizeRecords(); }
