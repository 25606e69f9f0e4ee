#pragma once
// The identifiers of the workbook stream's records the reader knows, one
// list for every record reader. A record that changed its identifier
// between versions has one name per identifier: the BIFF2 one ends in 2,
// BIFF3 in 3, BIFF4 in 4; the plain name is the current one.

#include <cstdint>

enum TBiffRecordId : uint16_t {
    // Substreams and continuation.
    ridBof2 = 0x0009,
    ridBof3 = 0x0209,
    ridBof4 = 0x0409,
    ridBof = 0x0809,
    ridEof = 0x000A,
    ridContinue = 0x003C,

    // Cell values.
    ridBlank2 = 0x0001,
    ridInteger2 = 0x0002,
    ridNumber2 = 0x0003,
    ridLabel2 = 0x0004,
    ridBoolErr2 = 0x0005,
    ridBlank = 0x0201,
    ridMulBlank = 0x00BE,
    ridNumber = 0x0203,
    ridRK2 = 0x007E,  // the RK identifier some writers use before BIFF3
    ridRK = 0x027E,
    ridMulRK = 0x00BD,
    ridBoolErr = 0x0205,
    ridLabel = 0x0204,
    ridRString = 0x00D6,
    ridLabelSST = 0x00FD,

    // Formulas and what follows them.
    ridFormula = 0x0006,
    ridFormula3 = 0x0206,
    ridFormula4 = 0x0406,
    ridString2 = 0x0007,
    ridString = 0x0207,
    ridArray = 0x0221,
    ridShrFmla2 = 0x00BC,
    ridShrFmla = 0x04BC,

    // Shared strings, sheets and the layout of a sheet.
    ridSST = 0x00FC,
    ridBoundSheet = 0x0085,
    ridCodepage = 0x0042,
    ridPalette = 0x0092,
    ridDimensions2 = 0x0000,
    ridDimensions = 0x0200,
    ridMergedCells = 0x00E5,
    ridColInfo = 0x007D,
    ridRow = 0x0208,
    ridFilePass = 0x002F,

    // Drawings, comments, validations and links.
    ridMsoDrawingGroup = 0x00EB,
    ridMsoDrawing = 0x00EC,
    ridObj = 0x005D,
    ridNote = 0x001C,
    ridTxo = 0x01B6,
    ridDVal = 0x01B2,
    ridDV = 0x01BE,
    ridHLink = 0x01B8,

    // Fonts, number formats and cell formats.
    ridFont2 = 0x0031,
    ridFont = 0x0231,
    ridFormat2 = 0x001E,
    ridFormat = 0x041E,
    ridXF2 = 0x0043,
    ridXF3 = 0x0243,
    ridXF4 = 0x0443,
    ridXF = 0x00E0,
    ridStyle = 0x0293,

    // Defined names and external references.
    ridName2 = 0x0018,
    ridName = 0x0218,
    ridExternCount = 0x0016,
    ridExternSheet = 0x0017,
    ridSupBook = 0x01AE,
    ridExternName2 = 0x0023,
    ridExternName = 0x0223,

    // Workbook globals and sheet settings kept as they are stored.
    ridCalcCount = 0x000C,
    ridCalcMode = 0x000D,
    ridPrecision = 0x000E,
    ridRefMode = 0x000F,
    ridDelta = 0x0010,
    ridIteration = 0x0011,
    ridHeader = 0x0014,
    ridFooter = 0x0015,
    ridWindowProtect = 0x0019,
    ridVerticalPageBreaks = 0x001A,
    ridHorizontalPageBreaks = 0x001B,
    ridDateMode = 0x0022,
    ridLeftMargin = 0x0026,
    ridRightMargin = 0x0027,
    ridTopMargin = 0x0028,
    ridBottomMargin = 0x0029,
    ridPrintHeaders = 0x002A,
    ridPrintGridlines = 0x002B,
    ridWindow1 = 0x003D,
    ridBackup = 0x0040,
    ridPane = 0x0041,
    ridDefColWidth = 0x0055,
    ridFileSharing = 0x005B,
    ridWriteAccess = 0x005C,
    ridSaveRecalc = 0x005F,
    ridGuts = 0x0080,
    ridWsBool = 0x0081,
    ridGridSet = 0x0082,
    ridHCenter = 0x0083,
    ridVCenter = 0x0084,
    ridCountry = 0x008C,
    ridHideObj = 0x008D,
    ridScl = 0x00A0,
    ridSetup = 0x00A1,
    ridBookBool = 0x00DA,
    ridProt4Rev = 0x01AF,
    ridRefreshAll = 0x01B7,
    ridDefaultRowHeight = 0x0225,
    ridWindow2 = 0x023E,
};
