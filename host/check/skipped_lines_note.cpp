#include "host/check/skipped_lines_note.h"

#include "host/check/database_facts.h"
#include "host/check/rule_check.h"
#include "host/check/rule_text_file.h"

namespace glimra_check {

std::optional<std::string> skipped_lines_note(const std::string& path, const std::string& shown_path,
                                              glimra::RuleLevel level, const glimra_host::Database& db,
                                              const std::string& database_name) {
  std::string text, error;
  if (!read_rule_file(path, text, error)) return std::nullopt;
  const DatabaseFacts facts = database_facts(db);
  const CheckResult result = check_rule_text(text, level, &facts);
  if (result.lines_skipped == 0) return std::nullopt;
  const std::string level_option = level == glimra::RuleLevel::Current ? "" : " --level 6";
  return std::to_string(result.lines_skipped) + (result.lines_skipped == 1 ? " line" : " lines") + " of " +
         shown_path + (result.lines_skipped == 1 ? " starts" : " start") +
         " like a rule but the plug-in skips " + (result.lines_skipped == 1 ? "it" : "them") +
         " without a word; glimra-host --check-rules " + shown_path + level_option + " --database " +
         database_name + " explains why";
}

}  // namespace glimra_check
