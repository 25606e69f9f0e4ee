# Manual mapping and row selection of the mapping grid: the mouse handlers,
# the field and record-type menus and the row ticks. They work on the grid
# controls, so they come with them.
list(APPEND LUMO4_GRID_SOURCES ${CMAKE_CURRENT_LIST_DIR}/VelaExcelGridManual.cpp)
