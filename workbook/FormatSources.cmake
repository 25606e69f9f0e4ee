# Cell formats, fonts, number-format masks, cell text and names.
set(LUMO4_WORKBOOK_FORMAT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/FormatSettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BuiltInNumberFormats.cpp)
