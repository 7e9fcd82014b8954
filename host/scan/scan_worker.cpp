#include "host/scan/scan_worker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "host/kernel/kernel.h"
#include "host/program/command_line.h"
#include "host/program/database_opener.h"
#include "host/program/failure_handlers.h"
#include "host/program/host_problem.h"
#include "host/program/plugin_loader.h"
#include "host/program/plugin_session.h"
#include "host/scan/file_digest.h"
#include "host/scan/file_kind.h"
#include "host/scan/report_parser.h"
#include "host/scan/result_json.h"
#include "host/scan/scan_options.h"
#include "host/scan/spare_cores.h"
#include "host/scan/worker_frames.h"
#include "host/scan/worker_pool.h"

namespace glimra_host::scan {

namespace {

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// The file as opened once: only a regular file is read, never waited on.
struct OpenedFile {
  int fd = -1;
  std::string header;  // the first bytes, enough for an ELF or PE header
  std::uint64_t size = 0;
  ~OpenedFile() {
    if (fd >= 0) close(fd);
  }
};

bool open_file(const std::string& path, OpenedFile& file, std::string& error) {
  file.fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (file.fd < 0) {
    error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    error = path + ": not a regular file";
    return false;
  }
  file.size = static_cast<std::uint64_t>(info.st_size);
  char bytes[4096];
  ssize_t n = pread(file.fd, bytes, sizeof bytes, 0);
  if (n < 0) {
    error = path + ": cannot read: " + std::strerror(errno);
    return false;
  }
  file.header.assign(bytes, static_cast<std::size_t>(n));
  return true;
}

// Loads the database through the descriptor, so that the loaders read the
// very file that was checked; their messages name the path.
bool load_database(const std::string& path, const OpenedFile& file, Database& db, std::string& error) {
  std::string through = "/proc/self/fd/" + std::to_string(file.fd);
  // The scan runs one worker a core (--jobs): a worker sweeps on its own
  // core and the ones the other workers leave idle, as many as its file is
  // worth.
  BinaryOptions options;
  options.sweep_threads = borrow_cores(sweep_threads_worth(file.size));
  const bool loaded = open_database(through, options, db, error);
  return_cores(options.sweep_threads);
  if (!loaded) replace_all(error, through, path);
  return loaded;
}

// What the plug-in did during one run code.
struct RunRecord {
  std::uint64_t code = 0;
  std::string output;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> colour_changes;  // address, colour
};

std::vector<std::uint32_t> colours_of(const Database& db) {
  std::vector<std::uint32_t> colours;
  colours.reserve(db.items.size());
  for (const auto& item : db.items) colours.push_back(item.colour);
  return colours;
}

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
              const WorkerOptions& options) {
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

void write_stdout(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// One file: true with result set to its result (a JSON line, or the text a
// one-database run prints), false with error set to the one-line reason.
// The plug-in is loaded, started, stopped and unloaded here, once per file,
// so that each database sees it as a fresh run does.
bool scan_file(const WorkerOptions& options, const std::string& path, std::string& result,
               std::string& error) {
  // Each step named, so that memory that runs out says where; the scan adds
  // the file where the step does not name it.
  set_activity("reading the database", path);
  OpenedFile file;
  if (!open_file(path, file, error)) return false;
  FileKind kind = file_kind(file.header, path);
  if (kind == FileKind::Other) kind = FileKind::Listing;
  bool text = options.format == ResultFormat::Text;

  std::string digest;
  if (!text && !sha256_of_descriptor(file.fd, digest, error)) {
    error = path + ": cannot read: " + error;
    return false;
  }

  Database db;
  if (!load_database(path, file, db, error)) return false;

  std::string plugin_path = options.plugin.value_or(default_plugin_path(db.bits));
  std::size_t instructions = 0;
  for (const auto& item : db.items) instructions += item.kind == ItemKind::Code ? 1 : 0;
  std::size_t functions = db.functions.size();

  // Text: the bytes in order, as a one-database run prints them.
  std::string banner;
  std::vector<RunRecord> runs;
  std::string* sink = text ? &result : &banner;
  SessionSetup setup;
  setup.plugins_dir = options.plugins_dir.value_or(directory_of(plugin_path));
  while (setup.plugins_dir.size() > 1 && setup.plugins_dir.back() == '/') setup.plugins_dir.pop_back();
  setup.host_dir = program_directory();
  setup.output = [&sink](std::string_view piece) { sink->append(piece); };
  PluginSession plugin;
  set_activity("loading the plug-in", plugin_path);
  if (!plugin.load(plugin_path, db, path, std::move(setup), error)) return false;
  const Database& session_db = plugin.database();

  set_activity("starting the plug-in");
  if (plugin.start()) {
    for (std::uint64_t code : options.run_codes) {
      set_activity("running run code", std::to_string(static_cast<std::int64_t>(code)));
      RunRecord run;
      run.code = code;
      std::vector<std::uint32_t> before;
      if (!text) {
        before = colours_of(session_db);
        sink = &run.output;
      }
      plugin.run(code);
      if (!text) {
        for (std::size_t i = 0; i < session_db.items.size(); ++i)
          if (session_db.items[i].colour != before[i])
            run.colour_changes.emplace_back(session_db.items[i].start, session_db.items[i].colour);
        runs.push_back(std::move(run));
      }
    }
    if (!text) sink = &banner;  // anything the stop operation prints
    set_activity("stopping the plug-in");
    plugin.stop();
  }
  plugin.unload();

  if (!text) {
    set_activity("writing the result");
    Json line;
    line["version"] = result_version;
    put_path(line, path);
    line["outcome"] = outcome_name(Outcome::Scanned);
    line["sha256"] = digest;
    line["format"] = file_kind_name(kind);
    std::string architecture = binary_architecture(kind, file.header);
    if (architecture.empty()) line["architecture"] = nullptr;
    else line["architecture"] = architecture;
    line["address_width"] = session_db.bits;
    line["instructions"] = instructions;
    line["functions"] = functions;
    line["banner"] = banner;
    FunctionTable table(session_db);
    Json run_list = Json::array();
    for (const auto& run : runs) run_list.push_back(run_json(table, run, plugin.interface_level(), options));
    line["function_table"] = table.take();
    line["runs"] = std::move(run_list);
    result = result_line(line);
  }
  return true;
}

// Serves the files that come on standard input, one after the other, until
// the input ends (see worker_frames.h for what crosses the pipes).
int serve_files(const WorkerOptions& options) {
  for (;;) {
    std::string header;
    char c = 0;
    while (read_exactly(STDIN_FILENO, &c, 1) && c != '\n') {
      header.push_back(c);
      if (header.size() > 20) return host_problem("a scan worker's request is not a path's length");
    }
    if (header.empty()) return 0;  // the scan has no more files
    std::size_t size = 0;
    if (!parse_frame_length(header, size))
      return host_problem("a scan worker's request is not a path's length");
    std::string path(size, '\0');
    if (!read_exactly(STDIN_FILENO, path.data(), size))
      return host_problem("a scan worker's request was cut short");
    std::string result;
    std::string error;
    const bool scanned = scan_file(options, path, result, error);
    const std::string& payload = scanned ? result : error;
    if (!write_all(STDOUT_FILENO,
                   frame_header(scanned ? FrameStatus::Result : FrameStatus::Failed, payload.size())) ||
        !write_all(STDOUT_FILENO, payload))
      return 2;  // the scan has gone
  }
}

}  // namespace

int run_scan_worker(const std::vector<std::string>& args) {
  WorkerOptions options;
  std::string error;
  if (!parse_worker_options(args, options, error)) return host_problem(error);
  end_with_parent();
  if (options.file == "-") return serve_files(options);
  std::string result;
  if (!scan_file(options, options.file, result, error)) return host_problem(error);
  write_stdout(result);
  if (std::fflush(stdout) != 0)
    return host_problem("cannot write standard output: " + std::string(std::strerror(errno)));
  return 0;
}

}  // namespace glimra_host::scan
