#include "host/scan/file_result.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "host/program/command_line.h"
#include "host/scan/function_table.h"
#include "host/scan/report_json.h"
#include "host/scan/report_parser.h"
#include "host/scan/result_json.h"
#include "host/scan/rule_facts.h"
#include "sdk/run_codes.h"

namespace glimra_host::scan {

namespace {

// The command a run code asks for, as the plug-in receives it.
enum class Command { Highlight, Sequence, Pattern, Statistics, Other };
Command command_of(std::uint64_t code, int interface_level) {
  std::int64_t value =
      interface_level == 7 ? static_cast<std::int64_t>(code) : static_cast<std::int64_t>(run_code_ida6(code));
  if (value < 0 || !names_a_command(static_cast<std::uint64_t>(value))) return Command::Other;
  switch (static_cast<RunCommand>(value)) {
    case RunCommand::HighlightFunction:
    case RunCommand::HighlightSelection:
    case RunCommand::HighlightDatabase: return Command::Highlight;
    case RunCommand::SequenceFunction:
    case RunCommand::SequenceSelection:
    case RunCommand::SequenceDatabase: return Command::Sequence;
    case RunCommand::PatternFromSelection: return Command::Pattern;
    case RunCommand::StatisticsFunction:
    case RunCommand::StatisticsSelection:
    case RunCommand::StatisticsDatabase: return Command::Statistics;
    case RunCommand::ToggleColour:
    case RunCommand::ClearColours: return Command::Other;
  }
  return Command::Other;
}

// The rules of the runs that need them, read once for the file.
class RulesOnce {
 public:
  RulesOnce(const SessionFacts& session, const Database& db) : session_(session), db_(db) {}
  const RuleFacts& get() {
    if (!facts_) facts_ = read_rule_facts(session_.plugins_dir, rule_level_of(session_.interface_level), db_);
    return *facts_;
  }

 private:
  const SessionFacts& session_;
  const Database& db_;
  std::optional<RuleFacts> facts_;
};

std::vector<std::vector<std::string>> tokens_of(const glimra::PatternList& patterns) {
  std::vector<std::vector<std::string>> tokens;
  tokens.reserve(patterns.size());
  for (std::size_t k = 0; k < patterns.size(); ++k) tokens.push_back(patterns.tokens(k).to_strings());
  return tokens;
}

Json run_json(const RunRecord& run, const Database& db, const SessionFacts& session, RulesOnce& rules,
              FunctionTable& functions, const ResultOptions& options) {
  Json result;
  result["code"] = static_cast<std::int64_t>(run.code);
  if (options.with_output) result["output"] = run.output;
  if (options.with_colours) {
    Json colours = Json::array();
    for (const auto& [address, colour] : run.colour_changes) {
      Json change;
      change["address"] = hex_address(address);
      if (colour == no_colour) change["colour"] = nullptr;
      else change["colour"] = hex_colour(colour);
      colours.push_back(std::move(change));
    }
    result["colours"] = std::move(colours);
  }

  RunReport report = parse_run_output(run.output);
  const Command command = command_of(run.code, session.interface_level);
  if (command == Command::Highlight) {
    result["highlight"] = highlight_json(rules.get().highlight, report, run, db, functions);
  } else if (command == Command::Sequence) {
    result["sequences"] = sequence_json(tokens_of(rules.get().sequences), report, functions);
  } else if (command == Command::Pattern) {
    // The one pattern the plug-in wrote from the selection.
    std::vector<std::vector<std::string>> generated;
    if (session.selection)
      generated.push_back(selection_tokens(db, *session.selection, rule_level_of(session.interface_level)));
    result["sequences"] = sequence_json(generated, report, functions);
  } else if (command == Command::Statistics && report.table) {
    result["mnemonics"] = statistics_json(*report.table);
  }
  result["messages"] = report.messages;
  // A command the plug-in stopped: its reason ("" when it gave none).
  if (report.stopped) result["stopped"] = *report.stopped;
  else result["stopped"] = nullptr;
  return result;
}

}  // namespace

bool wants_colours(std::uint64_t code, int interface_level, const ResultOptions& options) {
  return options.with_colours || command_of(code, interface_level) == Command::Highlight;
}

std::string scanned_result_line(const std::string& path, const FileFacts& facts, const Database& db,
                                const SessionFacts& session, const RunCapture& capture,
                                const ResultOptions& options) {
  std::size_t instructions = 0;
  for (const auto& item : db.items) instructions += item.kind == ItemKind::Code ? 1 : 0;
  Json line;
  line["version"] = result_version;
  put_path(line, path);
  line["outcome"] = outcome_name(Outcome::Scanned);
  line["sha256"] = facts.sha256;
  line["format"] = facts.format;
  if (facts.architecture) line["architecture"] = *facts.architecture;
  else line["architecture"] = nullptr;
  line["address_width"] = db.bits;
  line["instructions"] = instructions;
  line["functions"] = db.functions.size();
  line["banner"] = capture.banner();
  FunctionTable table(db);
  RulesOnce rules(session, db);
  Json run_list = Json::array();
  for (const auto& run : capture.runs())
    run_list.push_back(run_json(run, db, session, rules, table, options));
  line["function_table"] = table.take();
  line["runs"] = std::move(run_list);
  return result_line(line);
}

}  // namespace glimra_host::scan
