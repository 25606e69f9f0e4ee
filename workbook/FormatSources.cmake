# Cell formats, fonts, number-format masks, cell text and names.
set(LUMO4_WORKBOOK_FORMAT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/FormatSettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BuiltInNumberFormats.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NumberText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DateTimeText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ExcelMask.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XFonts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CellFormats.cpp)
list(APPEND LUMO4_WORKBOOK_FORMAT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/CellText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NameDefs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AreaNames.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NameRecords.cpp)
