// A hint for a one-database run: how many lines of its rule file start like
// a rule but give the plug-in no record (it skips them without a word), and
// the command that explains each.
#pragma once

#include <optional>
#include <string>

#include "host/kernel/database.h"
#include "rules/rule_level.h"

namespace glimra_check {

// The note for the rule file at `path` as the plug-in at `level` reads it,
// with gap tokens judged against `db`; nothing when no line is skipped or the
// file cannot be read (the plug-in says so itself). `shown_path` is the file
// and `database_name` the database, as the user named them, for the command
// in the note.
std::optional<std::string> skipped_lines_note(const std::string& path, const std::string& shown_path,
                                              glimra::RuleLevel level, const glimra_host::Database& db,
                                              const std::string& database_name);

}  // namespace glimra_check
