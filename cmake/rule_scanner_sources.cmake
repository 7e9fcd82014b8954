# The rule scanners: the plug-in's code that reads rule text, asks nothing of
# the host and takes the rule level as an argument. Listed once, for the
# plug-in's shared library of width-free code and for the fuzz targets.
set(GLIMRA_RULE_SCANNER_SOURCES
  rules/gap_tokens.cpp
  rules/highlight_rules.cpp
  rules/pattern_record.cpp
  rules/rule_messages.cpp
  rules/rule_text.cpp
  rules/section_markers.cpp
  rules/sequence_acceptance.cpp
  rules/sequence_lines.cpp)
