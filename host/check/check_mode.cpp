/*
 * Runs the rule check from arguments to exit status. It parses the options, reads the rule file,
 * takes facts from a database if one was named, checks the text and writes the report in the
 * chosen format to standard output. A step that fails ends the run through host_problem, whose
 * return value becomes the exit status.
 */
#include "host/check/check_mode.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/check/check_options.h"
#include "host/check/database_facts.h"
#include "host/check/report.h"
#include "host/check/rule_check.h"
#include "host/check/rule_text_file.h"
#include "host/check/sarif_report.h"
#include "host/check/shown_text.h"
#include "host/program/failure_handlers.h"
#include "host/program/version_report.h"

namespace glimra_check {
namespace {

// Flushes standard output first, so that report text already written comes out before the message.
// The line is put together and escaped before it is written in one call.
int host_problem(const std::string& message) {
  std::fflush(stdout);
  const std::string line = "glimra-host: " + escaped(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return 2;
}

}  // namespace

int run_rule_check(const std::vector<std::string>& args) {
  CheckOptions options;
  std::string error;
  if (!parse_check_options(args, options, error)) return host_problem(error);

  // Each step named, so that memory that runs out says where.
  std::string text;
  glimra_host::set_activity("reading the rule file", options.rule_file);
  if (!read_rule_file(options.rule_file, text, error))
    return host_problem(options.rule_file + ": cannot read the rule file: " + error);

  std::optional<DatabaseFacts> facts;
  // The database lives only inside this block; what the check needs from it is kept in `facts`.
  // Without a database `facts` stays empty and the check gets a null pointer.
  if (options.database) {
    glimra_host::Database db;
    glimra_host::set_activity("reading the database", *options.database);
    if (!open_check_database(*options.database, db, error)) return host_problem(error);
    facts = database_facts(db);
  }

  glimra_host::set_activity("checking the rule file", options.rule_file);
  const CheckResult result = check_rule_text(text, options.level, facts ? &*facts : nullptr);
  ReportContext context;
  context.file_name = options.rule_file;
  context.text = text;
  context.level = options.level;
  context.list = options.list;
  context.database = options.database;
  context.instruction_total = facts ? facts->instruction_total : 0;
  context.tool_version = glimra_host::host_version;
  glimra_host::set_activity("writing the report of the rule file", options.rule_file);
  switch (options.format) {
    case ReportFormat::Text: write_text_report(stdout, context, result); break;
    case ReportFormat::Json: write_json_report(stdout, context, result); break;
    case ReportFormat::Sarif: write_sarif_report(stdout, context, result); break;
  }
  // Output is buffered, so a full disk may show only at the flush; ferror also catches a write
  // that failed earlier. A report that was cut short thus gives 2, not 0 or 1.
  if (std::fflush(stdout) != 0 || std::ferror(stdout))
    return host_problem("cannot write standard output: " + std::string(std::strerror(errno)));
  return result.findings.errors() + result.findings.warnings() > 0 ? 1 : 0;
}

}  // namespace glimra_check
