# The rules of the mapping grid: field and record rules, the rule XML and
# its registry, column and row recognition.
set(_rule_dir ${CMAKE_CURRENT_LIST_DIR})
find_package(pugixml REQUIRED GLOBAL)
list(APPEND LUMO4_RULE_SOURCES
  ${_rule_dir}/MapRuleText.cpp
  ${_rule_dir}/VelaExcelGridRules.cpp
  ${_rule_dir}/ExcelGridFactory.cpp
  ${_rule_dir}/VelaExcelGridRecognize.cpp)
list(APPEND LUMO4_GRID_EXTERNAL pugixml::pugixml)
