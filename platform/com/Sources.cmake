# The COM-style base: identifiers and error texts.
# The package's sources, one list for its build and the fuzz builds.
set(LUMO4_PLATFORM_COM_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/Guid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ComError.cpp)
