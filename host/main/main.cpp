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

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "host/binary/binary_loader.h"
#include "host/program/command_line.h"
#include "host/program/database_opener.h"
#include "host/program/failure_handlers.h"
#include "host/program/heap_growth.h"
#include "host/files/file_replace.h"
#include "host/kernel/kernel.h"
#include "host/listing/listing_writer.h"
#include "host/program/plugin_loader.h"
#include "host/program/host_problem.h"
#include "host/program/standard_output.h"
#include "host/program/help_text.h"
#include "host/program/plugin_session.h"
#include "host/program/rules_option.h"
#include "host/program/run_hints.h"
#include "host/program/version_report.h"
#include "host/serve/serve_mode.h"
#include "host/views/views.h"
#if GLIMRA_HOST_MODES
#include "host/check/check_mode.h"
#include "host/check/check_options.h"
#include "host/check/skipped_lines_note.h"
#include "host/scan/file_result.h"
#include "host/scan/input_facts.h"
#include "host/scan/run_capture.h"
#include "host/scan/scan_run.h"
#endif

namespace {

using namespace glimra_host;

// How a binary is loaded, as the command line asks.
BinaryOptions binary_options(const CommandLine& line) {
  BinaryOptions options;
  options.raw_arch = line.raw_arch;
  options.base = line.base ? line.base->value : 0;
  options.show_progress = isatty(STDERR_FILENO) == 1;
  return options;
}

// The checks that need no writing, made before the plug-in starts so that a
// run does not end in a failure that was known from the start.
bool check_outputs(const CommandLine& line, std::string& error) {
  std::string reason;
  if (line.save && !can_replace_file(*line.save, reason)) {
    error = *line.save + ": could not save: " + reason;
    return false;
  }
  // The results would replace the database they are about.
  std::error_code same_failure;
  if (line.json && std::filesystem::equivalent(*line.json, line.database, same_failure)) {
    error = *line.json + ": cannot write the results: it is the database";
    return false;
  }
  if (line.json && !can_replace_file(*line.json, reason)) {
    error = *line.json + ": cannot write the results: " + reason;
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

// The notes of run_hints.h, and on rule lines the plug-in will skip, each a
// line "glimra-host: note: ..." on standard error.
void print_hints(const CommandLine& line, const Database& db, const std::string& plugin_path,
                 const std::string& plugins_dir) {
  RunFacts facts;
  facts.cursor = line.cursor ? line.cursor->value : db.entry.value_or(db.low);
  if (line.select_start) facts.selection = AddressRange{line.select_start->value, line.select_end->value};
  facts.run_codes = line.run_codes;
  if (line.cursor_text) facts.address_texts.push_back("--cursor " + *line.cursor_text);
  if (line.select_text) facts.address_texts.push_back("--select " + *line.select_text);
  if (!line.rules) facts.plugins_dir = plugins_dir;
  facts.interface_level = plugin_level(plugin_path);
  std::vector<std::string> notes = run_hints(db, facts);
#if GLIMRA_HOST_MODES
  const bool rule_commands = std::any_of(line.run_codes.begin(), line.run_codes.end(),
                                         [](std::uint64_t code) { return code >= 1 && code <= 6; });
  if (rule_commands) {
    const std::string rule_file = plugins_dir + "/Glimra.kvt";
    const auto level = facts.interface_level == 7 ? glimra::RuleLevel::Current : glimra::RuleLevel::Legacy;
    if (auto note = glimra_check::skipped_lines_note(rule_file, line.rules.value_or(rule_file), level, db,
                                                     line.database))
      notes.push_back(*note);
  }
#endif
  for (const std::string& note : notes) std::fprintf(stderr, "glimra-host: note: %s\n", note.c_str());
  std::fflush(stderr);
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
  keep_heap_margins();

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
#if GLIMRA_HOST_MODES
  // --json: the file's facts, from the bytes the database was read from.
  scan::FileFacts facts;
  InputInspector inspect;
  if (line.json)
    inspect = [&](const DatabaseInput& input, std::string& problem) {
      return scan::input_facts(input, line.database, line.raw_arch, facts, problem);
    };
  if (!open_database(line.database, binary_options(line), db, error, inspect)) return host_problem(error);
#else
  if (line.json)
    return host_problem(
        "--json is not available in this build of glimra-host (the Linux host writes results)");
  if (!open_database(line.database, binary_options(line), db, error)) return host_problem(error);
#endif
  if (!resolve_address_options(line, db, error)) return host_problem(error);

  std::string plugin_path = line.plugin.value_or(default_plugin_path(db.bits));
  if (!check_plugin_width(plugin_path, db.bits, line.database, error)) return host_problem(error);
  if (!check_outputs(line, error)) return host_problem(error);

  SessionSetup setup;
  setup.plugins_dir =
      line.plugins_dir ? without_trailing_separators(*line.plugins_dir) : directory_of(plugin_path);
  // Notes for people: before the plug-in takes the database over. The
  // interactive host has no run codes of its own to judge.
  if (!line.serve && hints_wanted(line.hints)) print_hints(line, db, plugin_path, setup.plugins_dir);
  setup.host_dir = program_directory();
  if (line.cursor) setup.cursor = line.cursor->value;
  if (line.select_start) setup.selection = SelectedRange{line.select_start->value, line.select_end->value};
  if (line.serve) return serve_database(line, db, plugin_path, std::move(setup));
  setup.output = write_standard_output;
#if GLIMRA_HOST_MODES
  // --json keeps what each run printed and coloured beside standard output.
  scan::RunCapture capture;
  scan::SessionFacts session;
  session.plugins_dir = setup.plugins_dir;
  session.selection = setup.selection;
  const scan::ResultOptions result_options{line.with_output, line.with_colours};
  if (line.json) setup.output = capture.sink(write_standard_output);
#endif
  PluginSession plugin;
  set_activity("loading the plug-in", plugin_path);
  if (!plugin.load(plugin_path, db, line.database, std::move(setup), error)) return host_problem(error);

  set_activity("starting the plug-in");
  // Memory that runs out in the plug-in's code is the plug-in's to handle:
  // PluginSession runs each plug-in operation under PluginOperation.
  if (plugin.start()) {
    for (std::uint64_t code : line.run_codes) {
      set_activity("running run code", std::to_string(static_cast<std::int64_t>(code)));
#if GLIMRA_HOST_MODES
      const bool colours = scan::wants_colours(code, plugin.interface_level(), result_options);
      if (line.json) capture.begin_run(code, plugin.database(), colours);
      plugin.run(code);
      if (line.json) capture.end_run(plugin.database());
#else
      plugin.run(code);
#endif
    }
    set_activity("stopping the plug-in");
    plugin.stop();
  }
  plugin.unload();
  flush_standard_output();

  const Database& result = plugin.database();
  set_activity("saving", line.save.value_or(""));
  if (line.save && !save_listing(result, *line.save, error)) return host_problem(error);
#if GLIMRA_HOST_MODES
  set_activity("writing the results", line.json.value_or(""));
  if (line.json) {
    session.interface_level = plugin.interface_level();
    const std::string text =
        scan::scanned_result_line(line.database, facts, result, session, capture, result_options);
    std::string reason;
    auto produce = [&text](const TextSink& sink, std::string&) { return sink(text); };
    if (!replace_file(*line.json, produce, reason))
      return host_problem(*line.json + ": cannot write the results: " + reason);
  }
#endif
  set_activity("writing the view", line.html.value_or(""));
  ViewScope scope;
  if (line.view_start) scope = ViewScope{line.view_start->value, line.view_end->value, false};
  if (line.html && !write_html_view(result, scope, *line.html, error)) return host_problem(error);
  set_activity("writing the view", line.listing.value_or(""));
  if (line.listing && !write_listing_view(result, scope, *line.listing, error)) return host_problem(error);
  return finish_standard_output(error) ? 0 : host_problem(error);
}
