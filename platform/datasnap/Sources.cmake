# The data-set client.
# The package's sources, one list for its build and the fuzz builds.
set(LUMO4_PLATFORM_DATASNAP_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ClientDataSet.cpp)
