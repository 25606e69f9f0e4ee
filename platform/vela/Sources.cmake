# The base library: dialogs, paths, regular expressions, texts and numbers (PCRE2).
# The package's sources, one list for its build and the fuzz builds.
set(LUMO4_PLATFORM_VELA_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/VelaDialogs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VelaPaths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VelaRegExpr.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VelaAnsiText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VelaNumbers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VelaText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VelaIntArrays.cpp)
