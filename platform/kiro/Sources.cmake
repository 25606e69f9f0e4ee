# The data platform (SQLite, pugixml).
# The package's sources, one list for its build and the fuzz builds.
set(LUMO4_PLATFORM_KIRO_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/KiroModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KiroFilter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KiroExpression.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KiroEngine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KiroFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KiroSchemaText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KiroDataTransfer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KiroDump.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KiroExtData.cpp)
