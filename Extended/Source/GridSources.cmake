# The mapping grid: cell storage, grid, mapped fields, records and iterators.
# The grid controls need the UI layer's view grid and the workbook reader.
set(_grid_dir ${CMAKE_CURRENT_LIST_DIR})
list(APPEND LUMO4_GRID_SOURCES
  ${_grid_dir}/GridAssert.cpp
  ${_grid_dir}/MappedFields.cpp
  ${_grid_dir}/VelaCellStorage.cpp
  ${_grid_dir}/GridWorkbook.cpp
  ${_grid_dir}/VelaStringGrid.cpp
  ${_grid_dir}/VelaExcelGrid.cpp
  ${_grid_dir}/VEGRecords.cpp)
