// Fuzzes the reading of the rule file and its section-marker test. Each input
// is written as the rule file, read back the way the plug-in reads it, and
// compared with text-mode reading done another way; the marker test is
// compared with the regular expressions that define it. The rule check of
// glimra-host then runs on the text at both rule levels: what it reports as
// read must be what the parsers build, every skipped line must have its
// reason, and its text, JSON and SARIF output must stay printable and well formed.
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz/marker_oracle.h"
#include "host/check/report.h"
#include "host/check/rule_check.h"
#include "host/check/sarif_report.h"
#include "rules/highlight_rules.h"
#include "rules/sequence_acceptance.h"
#include "rules/sequence_lines.h"
#include "rules/rule_file.h"
#include "shell/host_binding/host_calls.h"

namespace {

std::string output_window;

// The folder that plays the plug-in directory; removed at exit. Kept in a
// plain array so that it outlives every exit handler.
char rule_directory_path[64];
char rule_file_path[80];

void remove_rule_directory() {
  unlink(rule_file_path);
  rmdir(rule_directory_path);
}

std::string rule_directory() {
  if (rule_directory_path[0] == '\0') {
    // In memory where the system has it: rewriting a file on disk hundreds
    // of times a second makes the file system flush, and the fuzzer waits.
    for (const char* base : {"/dev/shm", "/tmp"}) {
      std::snprintf(rule_directory_path, sizeof rule_directory_path, "%s/glimra-fuzz-rules-XXXXXX", base);
      if (mkdtemp(rule_directory_path) != nullptr) break;
      rule_directory_path[0] = '\0';
    }
    if (rule_directory_path[0] == '\0') std::abort();
    std::snprintf(rule_file_path, sizeof rule_file_path, "%s/Glimra.kvt", rule_directory_path);
    std::atexit(remove_rule_directory);
  }
  return rule_directory_path;
}

void write_rule_file(std::string_view content) {
  rule_directory();
  const int fd = open(rule_file_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  close(fd);
}

// Text-mode reading: every carriage return and line feed pair becomes one
// line feed, nothing else changes.
std::string text_mode(std::string_view raw) {
  std::string text;
  std::size_t from = 0;
  for (;;) {
    const std::size_t pair = raw.find("\r\n", from);
    if (pair == std::string_view::npos) break;
    text.append(raw.substr(from, pair - from));
    text += '\n';
    from = pair + 2;
  }
  text.append(raw.substr(from));
  return text;
}

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "rule file: %s\n", what);
    std::abort();
  }
}

bool same_records(const glimra::PatternList& a, const glimra::PatternList& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].mnemonic != b[i].mnemonic || a[i].colour != b[i].colour || a[i].actions != b[i].actions ||
        a[i].tokens != b[i].tokens)
      return false;
  }
  return true;
}

enum class Format { Text, Json, Sarif };

std::string written_report(const glimra_check::ReportContext& context,
                           const glimra_check::CheckResult& result, Format format) {
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  if (out == nullptr) std::abort();
  if (format == Format::Json) glimra_check::write_json_report(out, context, result);
  else if (format == Format::Sarif) glimra_check::write_sarif_report(out, context, result);
  else glimra_check::write_text_report(out, context, result);
  std::fclose(out);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

// One run of the check per input, at a level, with or without a database
// and in the output format that the input's size picks, so that the target
// keeps its pace.
void check_rule_check(const std::string& text) {
  static const glimra_check::DatabaseFacts database{3, {"push", "mov", "call"}};
  const std::size_t pick = text.size();
  const auto level = pick % 2 == 0 ? glimra::RuleLevel::Current : glimra::RuleLevel::Legacy;
  const glimra_check::DatabaseFacts* db = pick % 4 < 2 ? nullptr : &database;
  // Half the inputs in text, a third in JSON, a sixth in SARIF (the largest
  // document, which also lists its rules).
  const std::size_t format_pick = pick / 4 % 6;
  const Format format = format_pick < 3 ? Format::Text : format_pick < 5 ? Format::Json : Format::Sarif;

  const auto result = glimra_check::check_rule_text(text, level, db);
  glimra::PatternList highlight, sequence;
  glimra::parse_highlight_lines(text, level, highlight);
  const auto found = glimra::find_sequence_lines(text, level);
  std::size_t rejected = 0;
  const std::uint64_t total =
      db && level == glimra::RuleLevel::Current ? db->instruction_total : ~std::uint64_t{0};
  glimra::accept_sequence_lines(
      found.lines, level, [&] { return total; }, sequence, [&](const std::string&) { ++rejected; });
  check(same_records(result.highlight_rules, highlight), "check: other highlight rules");
  check(same_records(result.sequence_patterns, sequence), "check: other sequence patterns");
  check(result.sequence_lines.size() == sequence.size() + rejected, "check: other INSTS lines");
  check((result.findings.count("markers") > 0) == !glimra::section_markers_conform(text),
        "check: another marker verdict");
  check(result.findings.count("inst-other") == 0 && result.findings.count("insts-other") == 0,
        "check: a skipped line without its reason");

  glimra_check::ReportContext context;
  context.file_name = "Glimra.kvt";
  context.text = text;
  context.level = level;
  context.list = true;
  const std::string shown = written_report(context, result, format);
  if (format == Format::Json) {
    check(nlohmann::json::accept(shown), "check: the JSON output does not parse");
  } else if (format == Format::Sarif) {
    check(nlohmann::json::accept(shown), "check: the SARIF output does not parse");
    // Each result has one "ruleId"; a finding's own text is escaped inside
    // its message, so the key's quotes stand only where the key does.
    std::size_t results = 0;
    for (std::size_t at = shown.find("\"ruleId\":"); at != std::string::npos;
         at = shown.find("\"ruleId\":", at + 1))
      ++results;
    check(results == result.findings.kept().size(), "check: SARIF lost a finding");
  } else {
    for (char c : shown) {
      const auto byte = static_cast<unsigned char>(c);
      check(byte == '\n' || (byte >= 0x20 && byte < 0x7F), "check: a raw byte in the text output");
    }
  }
}

}  // namespace

// The host calls that rule_file.cpp makes, answered here.
namespace glimra {

void host_message(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char buffer[512];
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  output_window += buffer;
}

std::string plugins_directory() { return rule_directory(); }

}  // namespace glimra

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  write_rule_file(raw);

  output_window.clear();
  const std::string text = glimra::load_rule_file();
  check(output_window.empty(), "a readable file gave a message");
  check(text == text_mode(raw), "the text differs from text-mode reading");

  const bool conform = glimra::section_markers_conform(text);
  check(conform == glimra_fuzz::markers_conform_by_expression(text),
        "marker test differs from the expressions");

  glimra::check_section_markers(text);
  check(output_window == (conform ? "" : "+ Configuration file format is not conformant.\n"),
        "wrong marker message");

  check_rule_check(text);
  return 0;
}
