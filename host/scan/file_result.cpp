#include "host/scan/file_result.h"

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/program/command_line.h"
#include "host/scan/report_parser.h"
#include "host/scan/result_json.h"
#include "sdk/run_codes.h"

namespace glimra_host::scan {

namespace {

// The functions that hold a hit, each once: hits name their function by an
// index into this table rather than repeating the name at every hit.
class FunctionTable {
 public:
  explicit FunctionTable(const Database& db) : db_(db) {}

  // The index of the function that holds address, or null.
  Json function_of(std::uint64_t address) {
    const Function* function = function_holding(db_, address);
    if (function == nullptr) return nullptr;
    auto [at, added] = index_.try_emplace(function, index_.size());
    if (added)
      table_.push_back({{"name", function->name},
                        {"start", hex_address(function->start)},
                        {"end", hex_address(function->end)}});
    return at->second;
  }

  // The addresses in their order, cut into groups of neighbours in the same
  // function: {"function", "addresses"}.
  Json hits(const std::vector<std::uint64_t>& addresses) {
    Json groups = Json::array();
    for (auto address : addresses) {
      Json function = function_of(address);
      if (groups.empty() || groups.back()["function"] != function)
        groups.push_back({{"function", std::move(function)}, {"addresses", Json::array()}});
      groups.back()["addresses"].push_back(hex_address(address));
    }
    return groups;
  }

  Json take() { return std::move(table_); }

 private:
  const Database& db_;
  std::unordered_map<const Function*, std::size_t> index_;
  Json table_ = Json::array();
};

// The command a run code asks for, as the plug-in receives it.
enum class Command { Highlight, Sequence, Statistics, Other };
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
    case RunCommand::SequenceDatabase:
    case RunCommand::PatternFromSelection: return Command::Sequence;
    case RunCommand::StatisticsFunction:
    case RunCommand::StatisticsSelection:
    case RunCommand::StatisticsDatabase: return Command::Statistics;
    case RunCommand::ToggleColour:
    case RunCommand::ClearColours: return Command::Other;
  }
  return Command::Other;
}

Json run_json(FunctionTable& functions, const RunRecord& run, int interface_level,
              const ResultOptions& options) {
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
  Command command = command_of(run.code, interface_level);
  if (command == Command::Highlight) {
    Json rules = Json::array();
    for (const auto& block : report.blocks) {
      Json rule;
      rule["mnemonic"] = block.name;
      rule["different_operands"] = block.different_operands;
      rule["count"] = block.count;
      rule["hits"] = functions.hits(block.addresses);
      rules.push_back(std::move(rule));
    }
    result["highlight"] = std::move(rules);
  } else if (command == Command::Sequence) {
    Json patterns = Json::array();
    for (const auto& block : report.blocks) {
      Json pattern;
      // The pattern's position in the list, printed with "%d".
      if (!block.name.empty() && block.name.find_first_not_of("0123456789") == std::string::npos &&
          block.name.size() < 10)
        pattern["index"] = std::stoll(block.name);
      else pattern["index"] = block.name;
      pattern["count"] = block.count;
      pattern["matches"] = functions.hits(block.addresses);
      patterns.push_back(std::move(pattern));
    }
    result["sequences"] = std::move(patterns);
  } else if (command == Command::Statistics && report.table) {
    Json table;
    table["distinct"] = report.table->distinct;
    table["total"] = report.table->total;
    Json rows = Json::array();
    for (const auto& row : report.table->rows)
      rows.push_back({{"mnemonic", row.mnemonic}, {"count", row.count}, {"percentage", row.percentage}});
    table["rows"] = std::move(rows);
    result["mnemonics"] = std::move(table);
  }
  result["messages"] = report.messages;
  // A command the plug-in stopped: its reason ("" when it gave none).
  if (report.stopped) result["stopped"] = *report.stopped;
  else result["stopped"] = nullptr;
  return result;
}

}  // namespace

std::string scanned_result_line(const std::string& path, const FileFacts& facts, const Database& db,
                                int interface_level, const RunCapture& capture,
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
  Json run_list = Json::array();
  for (const auto& run : capture.runs()) run_list.push_back(run_json(table, run, interface_level, options));
  line["function_table"] = table.take();
  line["runs"] = std::move(run_list);
  return result_line(line);
}

}  // namespace glimra_host::scan
