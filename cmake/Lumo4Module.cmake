# How the code is put together.
#
# Every package of the stand-in platform and every subsystem of the module is
# built twice from one compilation: an object library <name>_obj and a static
# library <name> made of the same objects. The static libraries link their
# dependencies, so a test links only the packages it needs and one package's
# unfinished work does not stop another's tests. The deliverables take the
# objects directly:
#   - lumo4platform (shared): the objects of every platform package;
#   - the module, in two builds: the objects of every module subsystem plus
#     the policy objects of the build, linked against lumo4platform.
#
# Boundaries the build holds: a platform package's private headers (its
# private/ folder) and its PRIVATE_EXTERNAL libraries (Qt for the UI layer)
# are on the include path of that package only; and every module part is
# checked, before it compiles, for includes of a private or a Qt header
# (cmake/CheckModuleIncludes.cmake), which fail its build.

set_property(GLOBAL PROPERTY LUMO4_PLATFORM_PACKAGES "")
set_property(GLOBAL PROPERTY LUMO4_PLATFORM_EXTERNAL "")
set_property(GLOBAL PROPERTY LUMO4_PLATFORM_PRIVATE_EXTERNAL "")
set_property(GLOBAL PROPERTY LUMO4_MODULE_PARTS "")
set_property(GLOBAL PROPERTY LUMO4_MODULE_EXTERNAL "")

# _lumo4_library(<name> <hidden> SOURCES ... [DEPENDS lumo4 libs...] [EXTERNAL libs...]
#                [PRIVATE_EXTERNAL libs...])
# PRIVATE_EXTERNAL libraries are linked by whoever links <name>, but their
# headers reach only <name>'s own sources; so does <name>'s private/ folder.
function(_lumo4_library name hidden)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;EXTERNAL;PRIVATE_EXTERNAL" ${ARGN})
  add_library(${name}_obj OBJECT ${ARG_SOURCES})
  target_include_directories(${name}_obj PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/private)
    target_include_directories(${name}_obj PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/private)
  endif()
  target_link_libraries(${name}_obj PUBLIC ${ARG_DEPENDS} ${ARG_EXTERNAL} PRIVATE ${ARG_PRIVATE_EXTERNAL})
  if(hidden)
    set_target_properties(${name}_obj PROPERTIES
      CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  endif()
  add_library(${name} STATIC $<TARGET_OBJECTS:${name}_obj>)
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  # A static library's private links reach its users' link line only.
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} ${ARG_EXTERNAL} PRIVATE ${ARG_PRIVATE_EXTERNAL})
endfunction()

# A package of the stand-in platform: lumo4_platform_<pkg>.
function(lumo4_platform_package pkg)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;EXTERNAL;PRIVATE_EXTERNAL" ${ARGN})
  set(deps "")
  foreach(dep ${ARG_DEPENDS})
    list(APPEND deps lumo4_platform_${dep})
  endforeach()
  _lumo4_library(lumo4_platform_${pkg} OFF SOURCES ${ARG_SOURCES} DEPENDS ${deps} EXTERNAL ${ARG_EXTERNAL}
    PRIVATE_EXTERNAL ${ARG_PRIVATE_EXTERNAL})
  set_property(GLOBAL APPEND PROPERTY LUMO4_PLATFORM_PACKAGES lumo4_platform_${pkg})
  set_property(GLOBAL APPEND PROPERTY LUMO4_PLATFORM_EXTERNAL ${ARG_EXTERNAL})
  set_property(GLOBAL APPEND PROPERTY LUMO4_PLATFORM_PRIVATE_EXTERNAL ${ARG_PRIVATE_EXTERNAL})
endfunction()

# Fails the build of module part <name> when one of its sources or headers
# includes a platform package's private header or a Qt header.
function(_lumo4_check_module_includes name)
  set(files "")
  foreach(source ${ARGN})
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND files ${path})
    get_filename_component(dir ${path} DIRECTORY)
    file(GLOB headers ${dir}/*.h)
    list(APPEND files ${headers})
  endforeach()
  list(REMOVE_DUPLICATES files)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${name}.includes.txt)
  string(REPLACE ";" "\n" lines "${files}")
  file(WRITE ${list_file} "${lines}\n")
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}.includes.checked)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DLIST_FILE=${list_file} -DSTAMP=${stamp}
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckModuleIncludes.cmake
    DEPENDS ${files} ${list_file} ${PROJECT_SOURCE_DIR}/cmake/CheckModuleIncludes.cmake
    COMMENT "Checking the includes of ${name}" VERBATIM)
  add_custom_target(${name}_includes DEPENDS ${stamp})
  add_dependencies(${name}_obj ${name}_includes)
endfunction()

# A subsystem of the module: <name>, e.g. lumo4_workbook. DEPENDS names
# platform libraries (lumo4_platform_os) and other module parts.
# The module's own code is also checked for shadowed names (-Wshadow).
function(lumo4_module_part name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;EXTERNAL" ${ARGN})
  _lumo4_library(${name} ON SOURCES ${ARG_SOURCES} DEPENDS ${ARG_DEPENDS} EXTERNAL ${ARG_EXTERNAL})
  target_compile_options(${name}_obj PRIVATE -Wshadow)
  _lumo4_check_module_includes(${name} ${ARG_SOURCES})
  set_property(GLOBAL APPEND PROPERTY LUMO4_MODULE_PARTS ${name})
  set_property(GLOBAL APPEND PROPERTY LUMO4_MODULE_EXTERNAL ${ARG_EXTERNAL})
endfunction()

# The policy objects of one build (variants/): lumo4_policy_first or
# lumo4_policy_second. Linked only into that build's module.
function(lumo4_build_policy build)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;EXTERNAL" ${ARGN})
  _lumo4_library(lumo4_policy_${build} ON SOURCES ${ARG_SOURCES} DEPENDS ${ARG_DEPENDS} EXTERNAL ${ARG_EXTERNAL})
  target_compile_options(lumo4_policy_${build}_obj PRIVATE -Wshadow)
endfunction()

function(_lumo4_include_dirs_of out)
  set(dirs "")
  foreach(lib ${ARGN})
    list(APPEND dirs $<TARGET_PROPERTY:${lib},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
  set(${out} ${dirs} PARENT_SCOPE)
endfunction()

function(lumo4_add_platform_library)
  get_property(packages GLOBAL PROPERTY LUMO4_PLATFORM_PACKAGES)
  get_property(external GLOBAL PROPERTY LUMO4_PLATFORM_EXTERNAL)
  get_property(private_external GLOBAL PROPERTY LUMO4_PLATFORM_PRIVATE_EXTERNAL)
  set(objects "")
  foreach(pkg ${packages})
    list(APPEND objects $<TARGET_OBJECTS:${pkg}_obj>)
  endforeach()
  add_library(lumo4platform SHARED ${objects})
  _lumo4_include_dirs_of(dirs ${packages})
  target_include_directories(lumo4platform PUBLIC ${dirs})
  target_link_libraries(lumo4platform PUBLIC ${external} ${CMAKE_DL_LIBS} Threads::Threads
                                      PRIVATE ${private_external})
endfunction()

function(lumo4_add_module_builds)
  get_property(parts GLOBAL PROPERTY LUMO4_MODULE_PARTS)
  get_property(external GLOBAL PROPERTY LUMO4_MODULE_EXTERNAL)
  foreach(build first second)
    set(objects "")
    foreach(part ${parts})
      list(APPEND objects $<TARGET_OBJECTS:${part}_obj>)
    endforeach()
    list(APPEND objects $<TARGET_OBJECTS:lumo4_policy_${build}_obj>)
    set(target lumo4_module_${build})
    add_library(${target} SHARED ${objects})
    target_link_libraries(${target} PRIVATE lumo4platform ${external})
    set_target_properties(${target} PROPERTIES
      OUTPUT_NAME "Lumo4.modules.Importers"
      LIBRARY_OUTPUT_DIRECTORY ${LUMO4_OUTPUT_DIR}/modules/${build}
      LINK_DEPENDS ${PROJECT_SOURCE_DIR}/entry/exports.map)
    target_link_options(${target} PRIVATE
      -Wl,--version-script=${PROJECT_SOURCE_DIR}/entry/exports.map
      -Wl,--no-undefined)
  endforeach()
endfunction()

# lumo4_test(<name> SOURCES ... LIBS ...): a GoogleTest program registered
# with CTest. Tests run from their own source folder so fixtures beside them
# resolve the same way everywhere. They find the workbooks the build writes in
# LUMO4_WORKBOOKS_DIR, the helpers of tests/support/ on their include path, and
# the corpus as tests/support/Corpus.h says (LUMO4_DEFAULT_CORPUS_DIR is the
# cache variable LUMO4_CORPUS_DIR).
function(lumo4_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${LUMO4_TEST_SUPPORT_DIR})
  target_compile_definitions(${name} PRIVATE
    LUMO4_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    LUMO4_DEFAULT_CORPUS_DIR="${LUMO4_CORPUS_DIR}"
    LUMO4_WORKBOOKS_DIR="${LUMO4_WORKBOOKS_DIR}"
    LUMO4_OUTPUT_DIR="${LUMO4_OUTPUT_DIR}")
  add_dependencies(${name} lumo4_test_workbooks)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ${ARG_PROPERTIES})
endfunction()

# lumo4_second_build_tests(<name>): registers the cases of the test program
# <name> a second time, named "<case>/second" and run with
# LUMO4_MODULE_BUILD=second, for programs that run the host with the module
# of the build that variable names (the first build without it).
function(lumo4_second_build_tests name)
  gtest_discover_tests(${name}
    TEST_SUFFIX "/second"
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
               ENVIRONMENT_MODIFICATION "LUMO4_MODULE_BUILD=set:second")
endfunction()
