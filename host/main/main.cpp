// glimra-host: opens a database, loads a plug-in library and drives it as
// the real host would (load, start, one run per run code, stop, unload), then
// saves and writes views when asked. Standard output carries exactly what the
// plug-in printed to the output window; every problem of the host itself is
// one line on standard error and exit status 2.
#include <signal.h>
#include <unistd.h>
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/binary/binary_loader.h"
#include "host/program/command_line.h"
#include "host/program/database_input.h"
#include "host/program/failure_handlers.h"
#include "host/files/file_replace.h"
#include "host/kernel/kernel.h"
#include "host/listing/listing_reader.h"
#include "host/listing/listing_writer.h"
#include "host/program/plugin_loader.h"
#include "host/program/host_problem.h"
#include "host/program/standard_output.h"
#include "host/program/help_text.h"
#include "host/program/plugin_session.h"
#include "host/program/rules_option.h"
#include "host/program/version_report.h"
#include "host/views/views.h"
#if GLIMRA_HOST_MODES
#include "host/check/check_mode.h"
#include "host/check/check_options.h"
#include "host/scan/scan_run.h"
#endif

namespace {

using namespace glimra_host;

bool starts_with(const std::string& bytes, const char* magic, std::size_t length) {
  return bytes.size() >= length && std::memcmp(bytes.data(), magic, length) == 0;
}

// DATABASE is opened and read once: a pipe gives its bytes only once.
bool open_database(const CommandLine& line, Database& db, std::string& error) {
  DatabaseInput input;
  if (!open_database_input(line.database, input, error)) return false;
  const std::string& magic = input.magic;
  bool binary = line.raw_arch ||
                starts_with(magic,
                            "\x7f"
                            "ELF",
                            4) ||
                starts_with(magic, "MZ", 2);
  if (!binary) {
    if (input.fd >= 0) return load_listing_descriptor(input.fd, line.database, db, error);
    const auto& bytes = *input.stream;
    // An empty stream has no data pointer; the reader needs one all the same.
    std::string_view text("", 0);
    if (!bytes.empty()) text = {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
    return load_listing_text(text, line.database, db, error);
  }
  BinaryOptions options;
  options.raw_arch = line.raw_arch;
  options.base = line.base ? line.base->value : 0;
  options.show_progress = isatty(STDERR_FILENO) == 1;
  if (input.fd >= 0) return load_binary_descriptor(input.fd, line.database, options, db, error);
  return load_binary_bytes(input.stream, line.database, options, db, error);
}

// The checks that need no writing, made before the plug-in starts so that a
// run does not end in a failure that was known from the start.
bool check_outputs(const CommandLine& line, std::string& error) {
  std::string reason;
  if (line.save && !can_replace_file(*line.save, reason)) {
    error = *line.save + ": could not save: " + reason;
    return false;
  }
  for (const auto* view : {&line.html, &line.listing}) {
    if (*view && !can_replace_file(**view, reason)) {
      error = **view + ": cannot write the view: " + reason;
      return false;
    }
  }
  return true;
}

std::string without_trailing_separators(std::string directory) {
  while (!directory.empty() && directory.back() == '/') directory.pop_back();
  return directory;
}

}  // namespace

int main(int argc, char** argv) {
  // A write beyond the file-size limit must fail with EFBIG, so that a save
  // can clean up, rather than end the process.
#if defined(SIGXFSZ)
  signal(SIGXFSZ, SIG_IGN);
#endif
#if defined(_WIN32)
  // The bytes the plug-in printed, and no CR before each LF.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  prepare_standard_output();
  install_failure_handlers();

  std::vector<std::string> args(argv + 1, argv + argc);
#if GLIMRA_HOST_MODES
  if (glimra_check::wants_rule_check(args)) return glimra_check::run_rule_check(args);
  if (auto status = scan::run_scan_mode(args)) return *status;
#endif
  CommandLine line;
  std::string error;
  if (!parse_command_line(args, line, error)) return host_problem(error);
  if (line.help || line.version) {
    std::string text;
    bool reported = true;
    if (line.help) text = help_text();
    else reported = version_report(line.plugin, text, error);
    write_standard_output(text);
    if (!reported) return host_problem(error);
    return std::fflush(stdout) == 0
               ? 0
               : host_problem("cannot write standard output: " + std::string(std::strerror(errno)));
  }
  if (line.rules) {
    std::string directory;
    if (!make_private_rules_directory(*line.rules, directory, error)) return host_problem(error);
    line.plugins_dir = directory;
  }

  Database db;
  set_activity("reading the database", line.database);
  if (!open_database(line, db, error)) return host_problem(error);
  if (!check_address_options(line, db.bits, error)) return host_problem(error);

  std::string plugin_path = line.plugin.value_or(default_plugin_path(db.bits));
  if (plugin_width(plugin_path) != db.bits)
    return host_problem(plugin_path + ": the plug-in is built for " +
                        std::to_string(plugin_width(plugin_path)) + "-bit addresses, the database " +
                        line.database + " has " + std::to_string(db.bits) + "-bit addresses");
  if (!check_outputs(line, error)) return host_problem(error);

  // The kernel library of the plug-in's level and width first: the plug-in
  // names it as a needed library and binds its calls to it.
  PluginSession driven;
  set_activity("loading the plug-in", plugin_path);
  if (!open_plugin_session(plugin_path, db, driven, error)) return host_problem(error);
  const LoadedPlugin& plugin = driven.plugin;
  Session& session = *driven.session;
  session.plugins_dir =
      line.plugins_dir ? without_trailing_separators(*line.plugins_dir) : directory_of(plugin_path);
  session.host_dir = program_directory();
  if (line.cursor) session.cursor = line.cursor->value;
  if (line.select_start) session.selection = SelectedRange{line.select_start->value, line.select_end->value};
  session.output = write_standard_output;

  const plugin_t& descriptor = *plugin.descriptor;
  set_activity("starting the plug-in");
  // Memory that runs out in the plug-in's code is the plug-in's to handle
  // from here to its stop (what the host does between its calls allocates
  // nothing of note; a failure there still ends through the terminate
  // handler).
  if (PluginOperation operation; descriptor.init() != PLUGIN_SKIP) {
    for (std::uint64_t code : line.run_codes) {
      set_activity("running run code", std::to_string(static_cast<std::int64_t>(code)));
      if (plugin.interface_level == 7) descriptor.run.run7(run_code_ida7(code));
      else descriptor.run.run6(run_code_ida6(code));
    }
    set_activity("stopping the plug-in");
    descriptor.term();
  }
  unload_plugin(driven.plugin);
  flush_standard_output();

  set_activity("saving", line.save.value_or(""));
  if (line.save && !save_listing(session.db, *line.save, error)) return host_problem(error);
  set_activity("writing the view", line.html.value_or(""));
  if (line.html && !write_html_view(session.db, *line.html, error)) return host_problem(error);
  set_activity("writing the view", line.listing.value_or(""));
  if (line.listing && !write_listing_view(session.db, *line.listing, error)) return host_problem(error);
  return finish_standard_output(error) ? 0 : host_problem(error);
}
