# The rule check of glimra-host (--check-rules).
#
# glimra_rule_scanners: the plug-in's rule scanners that ask nothing of the
# host and take the rule level as an argument (and its text-mode reading),
# built once more for the host program. The plug-ins keep compiling the same
# sources into their own objects, each for its own level; the check runs
# these at both levels.
add_library(glimra_rule_scanners OBJECT
  ${CMAKE_SOURCE_DIR}/rules/gap_tokens.cpp
  ${CMAKE_SOURCE_DIR}/rules/highlight_rules.cpp
  ${CMAKE_SOURCE_DIR}/rules/pattern_record.cpp
  ${CMAKE_SOURCE_DIR}/rules/rule_messages.cpp
  ${CMAKE_SOURCE_DIR}/rules/rule_text.cpp
  ${CMAKE_SOURCE_DIR}/rules/section_markers.cpp
  ${CMAKE_SOURCE_DIR}/rules/sequence_acceptance.cpp
  ${CMAKE_SOURCE_DIR}/rules/sequence_lines.cpp)

# The check itself: the scanners' reasons worded as findings, warnings and
# reports; the mode that reads the files. Its option table is part of the host's program sources, where
# --help lists it.
find_package(nlohmann_json 3 REQUIRED)
add_library(glimra_rule_check OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/check_mode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/database_facts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/findings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/report.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rule_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rule_keyword.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rule_text_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rule_warnings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shown_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/skip_findings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/suggestion.cpp)
target_link_libraries(glimra_rule_check PUBLIC nlohmann_json::nlohmann_json)

target_link_libraries(glimra-host PRIVATE glimra_rule_check glimra_rule_scanners)
