# The workbook reader's core: stream, record reader, cells, shared strings,
# sheets, workbook, global records and formulas.
set(LUMO4_WORKBOOK_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/XLSTypes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XLSStream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Cell.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SST2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Sheet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XLSWorkbook.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XLSReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XLSCellRecords.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XLSGlobalRecords.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XLSFormulaRecords.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XLSDrawingRecords.cpp)
