# The mapping grid: cell storage, grid, mapped fields, records and iterators.
set(_grid_dir ${CMAKE_CURRENT_LIST_DIR})
list(APPEND LUMO4_GRID_SOURCES
  ${_grid_dir}/GridAssert.cpp
  ${_grid_dir}/GridText.cpp
  ${_grid_dir}/MappedFields.cpp
  ${_grid_dir}/VelaCellStorage.cpp)
