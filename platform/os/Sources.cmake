# Operating-system services: settings, code pages, compound files, the document opener,
# the safe replacing of a file.
# The package's sources, one list for its build and the fuzz builds.
set(LUMO4_PLATFORM_OS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/SystemSettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CodePage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CompoundFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OpenDocument.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileReplace.cpp)
