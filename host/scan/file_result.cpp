/*
 * Turns the captured runs of one scanned file into a single line of JSON. Each run's output is
 * parsed into a report, and its run code decides which section is written from that report:
 * highlight, sequences or mnemonics. The runs share one rule cache and one function table, and are
 * written to a string of their own before the line is put together around them.
 */
#include "host/scan/file_result.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "host/program/command_line.h"
#include "host/scan/function_table.h"
#include "host/scan/json_writer.h"
#include "host/scan/report_json.h"
#include "host/scan/report_parser.h"
#include "host/scan/result_json.h"
#include "host/scan/rule_facts.h"
#include "sdk/run_codes.h"

namespace glimra_host::scan {

namespace {

// The command a run code asks for, as the plug-in receives it.
enum class Command { Highlight, Sequence, Pattern, Statistics, Other };
// At interface level 7 the code is taken as it stands; at other levels it first passes through
// run_code_ida6, so the same code can select another command.
Command command_of(std::uint64_t code, int interface_level) {
  std::int64_t value =
      interface_level == 7 ? static_cast<std::int64_t>(code) : static_cast<std::int64_t>(run_code_ida6(code));
  // The sign is tested before the cast back to unsigned: all 64 bits set is -1 at level 7 and
  // gives Other. The enum cast below is reached only for values that names_a_command accepts.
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
  // The first call reads the rules and later calls return the same object, so a file whose runs
  // need no rules reads none. The reference is valid as long as this object lives.
  const RuleFacts& get() {
    if (!facts_) facts_ = read_rule_facts(session_.plugins_dir, rule_level_of(session_.interface_level), db_);
    return *facts_;
  }

 private:
  // Held by reference: the session and the database must outlive this object.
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

// Appends one object to the run list. The command's own section is left out for Other and for
// statistics without a table, while "messages" and "stopped" are written for every run.
void write_run(JsonWriter& out, const RunRecord& run, const Database& db, const SessionFacts& session,
               RulesOnce& rules, FunctionTable& functions, const ResultOptions& options) {
  out.begin_object();
  out.key("code");
  // Written as signed, so a code given as -1 and held as 64 set bits appears as -1.
  out.number(static_cast<std::int64_t>(run.code));
  if (options.with_output) {
    out.key("output");
    out.string(run.output);
  }
  if (options.with_colours) {
    out.key("colours");
    out.begin_array();
    for (const auto& [address, colour] : run.colour_changes) {
      out.begin_object();
      out.key("address");
      out.hex(address);
      out.key("colour");
      // A change to no_colour is written as null, which keeps it apart from a change to a real
      // colour.
      if (colour == no_colour) out.null();
      else out.string(hex_colour(colour));
      out.end_object();
    }
    out.end_array();
  }

  const RunReport report = parse_run_output(run.output);
  const Command command = command_of(run.code, session.interface_level);
  if (command == Command::Highlight) {
    out.key("highlight");
    write_highlight(out, rules.get().highlight, report, run, db, functions);
  } else if (command == Command::Sequence) {
    out.key("sequences");
    write_sequences(out, tokens_of(rules.get().sequences), report, functions);
  } else if (command == Command::Pattern) {
    // The one pattern the plug-in wrote from the selection.
    std::vector<std::vector<std::string>> generated;
    // Without a selection the list stays empty, and write_sequences is still called so that the
    // key has a value.
    if (session.selection)
      generated.push_back(selection_tokens(db, *session.selection, rule_level_of(session.interface_level)));
    out.key("sequences");
    write_sequences(out, generated, report, functions);
  } else if (command == Command::Statistics && report.table) {
    out.key("mnemonics");
    write_statistics(out, *report.table);
  }
  out.key("messages");
  out.begin_array();
  for (const std::string& message : report.messages) out.string(message);
  out.end_array();
  // A command the plug-in stopped: its reason ("" when it gave none).
  out.key("stopped");
  // Null means the command was not stopped, which differs from "", a stop without a reason.
  if (report.stopped) out.string(*report.stopped);
  else out.null();
  out.end_object();
}

}  // namespace

// Highlight runs count even when with_colours is off, because write_highlight is given the run
// record with its colour changes.
bool wants_colours(std::uint64_t code, int interface_level, const ResultOptions& options) {
  return options.with_colours || command_of(code, interface_level) == Command::Highlight;
}

std::string scanned_result_line(const std::string& path, const FileFacts& facts, const Database& db,
                                const SessionFacts& session, const RunCapture& capture,
                                const ResultOptions& options) {
  std::size_t instructions = 0;
  // Only items of kind Code are counted, so this can be less than the number of items.
  for (const auto& item : db.items) instructions += item.kind == ItemKind::Code ? 1 : 0;
  // The runs first: their hits fill the function table, which the line
  // holds before them.
  FunctionTable table(db);
  // One instance for all runs, so several highlight or sequence runs read the rules once.
  RulesOnce rules(session, db);
  std::string runs;
  JsonWriter run_list(runs);
  run_list.begin_array();
  for (const auto& run : capture.runs()) write_run(run_list, run, db, session, rules, table, options);
  run_list.end_array();

  // The version and the path's keys as every line starts (path_keys ends
  // with the comma before the next key).
  std::string text = "{\"version\":" + std::to_string(result_version) + "," + path_keys(path);
  // Room for the runs plus 512 bytes for the other keys; a larger function table merely makes the
  // string grow.
  text.reserve(text.size() + runs.size() + 512);
  JsonWriter line(text);
  line.key("outcome");
  line.string(outcome_name(Outcome::Scanned));
  line.key("sha256");
  line.string(facts.sha256);
  line.key("format");
  line.string(facts.format);
  line.key("architecture");
  if (facts.architecture) line.string(*facts.architecture);
  else line.null();
  line.key("address_width");
  line.number(db.bits);
  line.key("instructions");
  line.number(instructions);
  line.key("functions");
  line.number(db.functions.size());
  line.key("banner");
  line.string(capture.banner());
  line.key("function_table");
  table.write_table(line);
  line.key("runs");
  // The runs are finished JSON, so they go in unquoted; string() would turn the array into a text
  // value.
  line.raw(runs);
  line.end_object();
  text += '\n';
  return text;
}

}  // namespace glimra_host::scan
