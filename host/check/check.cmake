# The rule check of glimra-host (--check-rules).
#
# The plug-in's rule scanners, which ask nothing of the host and take the
# rule level as an argument, come from glimra_core_common (the top-level
# CMakeLists.txt), the same library the plug-ins link; the check runs them at
# both levels.

# The check itself: the scanners' reasons worded as findings, warnings and
# reports; the mode that reads the files. Its option table is part of the host's program sources, where
# --help lists it.
find_package(nlohmann_json 3 REQUIRED)
add_library(glimra_rule_check OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/check_mode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/database_facts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/finding_codes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/finding_places.cpp
  ${CMAKE_CURRENT_LIST_DIR}/findings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mnemonic_aliases.cpp
  ${CMAKE_CURRENT_LIST_DIR}/report.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rule_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rule_keyword.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rule_text_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rule_warnings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sarif_report.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shown_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/skip_findings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/skipped_lines_note.cpp
  ${CMAKE_CURRENT_LIST_DIR}/suggestion.cpp)
target_link_libraries(glimra_rule_check PUBLIC nlohmann_json::nlohmann_json)

target_link_libraries(glimra-host PRIVATE glimra_rule_check glimra_core_common)
