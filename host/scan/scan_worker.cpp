#include "host/scan/scan_worker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/binary/binary_loader.h"
#include "host/kernel/kernel.h"
#include "host/listing/listing_reader.h"
#include "host/program/command_line.h"
#include "host/program/failure_handlers.h"
#include "host/program/host_problem.h"
#include "host/program/plugin_loader.h"
#include "host/program/plugin_session.h"
#include "host/scan/file_digest.h"
#include "host/scan/file_kind.h"
#include "host/scan/report_parser.h"
#include "host/scan/result_json.h"
#include "host/scan/scan_options.h"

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
bool load_database(const std::string& path, const OpenedFile& file, FileKind kind, Database& db,
                   std::string& error) {
  std::string through = "/proc/self/fd/" + std::to_string(file.fd);
  bool loaded;
  if (kind == FileKind::Elf || kind == FileKind::Pe) {
    // The scan runs one worker a core (--jobs), so each worker sweeps on one
    // thread rather than every worker on every core.
    BinaryOptions options;
    options.sweep_threads = 1;
    loaded = load_binary_database(through, options, db, error);
  } else {
    loaded = load_listing_file(through, db, error);
  }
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

Json hit_json(const Database& db, std::uint64_t address) {
  Json hit;
  hit["address"] = hex_address(address);
  if (const Function* function = function_holding(db, address)) {
    hit["function"] = {{"name", function->name}, {"start", hex_address(function->start)}};
  } else {
    hit["function"] = nullptr;
  }
  return hit;
}

Json hits_json(const Database& db, const std::vector<std::uint64_t>& addresses) {
  Json hits = Json::array();
  for (auto address : addresses) hits.push_back(hit_json(db, address));
  return hits;
}

// The command a run code asks for, as the plug-in receives it.
enum class Command { Highlight, Sequence, Statistics, Other };
Command command_of(std::uint64_t code, int interface_level) {
  std::int64_t value =
      interface_level == 7 ? static_cast<std::int64_t>(code) : static_cast<std::int64_t>(run_code_ida6(code));
  if (value >= 1 && value <= 3) return Command::Highlight;
  if (value >= 4 && value <= 7) return Command::Sequence;
  if (value >= 9 && value <= 11) return Command::Statistics;
  return Command::Other;
}

Json run_json(const Database& db, const RunRecord& run, int interface_level) {
  Json result;
  result["code"] = static_cast<std::int64_t>(run.code);
  result["output"] = run.output;
  Json colours = Json::array();
  for (const auto& [address, colour] : run.colour_changes) {
    Json change;
    change["address"] = hex_address(address);
    if (colour == no_colour) change["colour"] = nullptr;
    else change["colour"] = hex_colour(colour);
    colours.push_back(std::move(change));
  }
  result["colours"] = std::move(colours);

  RunReport report = parse_run_output(run.output);
  Command command = command_of(run.code, interface_level);
  if (command == Command::Highlight) {
    Json rules = Json::array();
    for (const auto& block : report.blocks) {
      Json rule;
      rule["mnemonic"] = block.name;
      rule["different_operands"] = block.different_operands;
      rule["count"] = block.count;
      rule["hits"] = hits_json(db, block.addresses);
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
      pattern["matches"] = hits_json(db, block.addresses);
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
  return result;
}

void write_stdout(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

}  // namespace

int run_scan_worker(const std::vector<std::string>& args) {
  WorkerOptions options;
  std::string error;
  if (!parse_worker_options(args, options, error)) return host_problem(error);
  const std::string& path = options.file;

  OpenedFile file;
  if (!open_file(path, file, error)) return host_problem(error);
  FileKind kind = file_kind(file.header, path);
  if (kind == FileKind::Other) kind = FileKind::Listing;
  bool text = options.format == ResultFormat::Text;

  std::string digest;
  if (!text && !sha256_of_descriptor(file.fd, digest, error))
    return host_problem(path + ": cannot read: " + error);

  Database db;
  if (!load_database(path, file, kind, db, error)) return host_problem(error);

  std::string plugin_path = options.plugin.value_or(default_plugin_path(db.bits));
  if (plugin_width(plugin_path) != db.bits)
    return host_problem(plugin_path + ": the plug-in is built for " +
                        std::to_string(plugin_width(plugin_path)) + "-bit addresses, the database " + path +
                        " has " + std::to_string(db.bits) + "-bit addresses");
  std::size_t instructions = 0;
  for (const auto& item : db.items) instructions += item.kind == ItemKind::Code ? 1 : 0;
  std::size_t functions = db.functions.size();

  PluginSession driven;
  if (!open_plugin_session(plugin_path, db, driven, error)) return host_problem(error);
  const LoadedPlugin& plugin = driven.plugin;
  Session& session = *driven.session;
  std::string plugins_dir = options.plugins_dir.value_or(directory_of(plugin_path));
  while (plugins_dir.size() > 1 && plugins_dir.back() == '/') plugins_dir.pop_back();
  session.plugins_dir = plugins_dir;
  session.host_dir = program_directory();

  // Text: the bytes go out as they come, as in a one-database run.
  std::string banner;
  std::vector<RunRecord> runs;
  std::string* sink = &banner;
  if (text) session.output = write_stdout;
  else session.output = [&sink](std::string_view piece) { sink->append(piece); };

  const plugin_t& descriptor = *plugin.descriptor;
  // Each plug-in operation under PluginOperation: memory that runs out in
  // the plug-in's code is the plug-in's to handle, the host's own work
  // between the calls keeps the new-handler.
  int started = PLUGIN_SKIP;
  {
    PluginOperation operation;
    started = descriptor.init();
  }
  if (started != PLUGIN_SKIP) {
    for (std::uint64_t code : options.run_codes) {
      RunRecord run;
      run.code = code;
      std::vector<std::uint32_t> before;
      if (!text) before = colours_of(session.db);
      sink = &run.output;
      {
        PluginOperation operation;
        if (plugin.interface_level == 7) descriptor.run.run7(run_code_ida7(code));
        else descriptor.run.run6(run_code_ida6(code));
      }
      if (!text) {
        for (std::size_t i = 0; i < session.db.items.size(); ++i)
          if (session.db.items[i].colour != before[i])
            run.colour_changes.emplace_back(session.db.items[i].start, session.db.items[i].colour);
        runs.push_back(std::move(run));
      }
    }
    sink = &banner;  // anything the stop operation prints
    PluginOperation operation;
    descriptor.term();
  }
  unload_plugin(driven.plugin);

  if (!text) {
    Json result;
    result["version"] = result_version;
    result["path"] = path;
    result["sha256"] = digest;
    result["format"] = file_kind_name(kind);
    std::string architecture = binary_architecture(kind, file.header);
    if (architecture.empty()) result["architecture"] = nullptr;
    else result["architecture"] = architecture;
    result["address_width"] = session.db.bits;
    result["instructions"] = instructions;
    result["functions"] = functions;
    result["banner"] = banner;
    Json run_list = Json::array();
    for (const auto& run : runs) run_list.push_back(run_json(session.db, run, plugin.interface_level));
    result["runs"] = std::move(run_list);
    std::string line = result_line(result);
    write_stdout(line);
  }
  if (std::fflush(stdout) != 0)
    return host_problem("cannot write standard output: " + std::string(std::strerror(errno)));
  return 0;
}

}  // namespace glimra_host::scan
