/*
 * Turns a finished CheckResult into output on an open FILE, either compiler-style text or one JSON
 * document. Both writers follow the same path: kept findings, each with its place and source
 * excerpt, then the counts of omitted findings, the optional line listing and the summary. The
 * listing comes from one shared walk that calls back for each line, so both formats report the
 * same readings. Offsets in the result are byte positions in the context's text, so the two must
 * belong to the same check.
 */
#include "host/check/report.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/check/finding_places.h"
#include "host/check/rule_keyword.h"
#include "host/check/shown_text.h"

namespace glimra_check {
namespace {

constexpr std::size_t context_bytes = 60;  // shown on each side of the caret
// Caps the marked input bytes before escaping, so the printed underline can come out longer.
constexpr std::size_t max_underline = 60;
constexpr std::size_t none = std::string_view::npos;

const char* severity_name(Severity s) { return s == Severity::Error ? "error" : "warning"; }

// The source line around the finding, and the caret line under it.
std::pair<std::string, std::string> source_and_caret(std::string_view text, const Finding& f,
                                                     const Place& place) {
  // A finding may sit at or past the end of the text; the clamp keeps the substr calls below in
  // range.
  const std::size_t offset = std::min(f.offset, text.size());
  const std::size_t underline = std::min(f.length, max_underline);
  // Goes back at most context_bytes but never past the line start. With the line at 100, an offset
  // of 130 gives 100, and an offset of 250 gives 190 and a cut in front.
  const std::size_t from = offset - std::min(offset - place.line_start, context_bytes);
  std::size_t to = offset;
  const std::size_t limit = std::min(text.size(), offset + underline + context_bytes);
  while (to < limit && text[to] != '\n') ++to;
  const bool cut_before = from > place.line_start;
  // If the scan stopped at neither the end of the text nor a newline, the limit stopped it and the
  // line goes on.
  const bool cut_after = to < text.size() && text[to] != '\n';

  // A finding can run past its line; only the part up to `to` is marked.
  const std::size_t mark_end = std::min(offset + underline, to);
  std::string source = cut_before ? "..." : "";
  source += escaped(text.substr(from, offset - from));
  // The padding is measured on the escaped text with its leading dots, not on input bytes, so it
  // must be taken before the marked part is appended.
  std::string caret(source.size(), ' ');
  const std::string marked = escaped(text.substr(offset, mark_end - offset));
  source += marked;
  source += escaped(text.substr(mark_end, to - mark_end));
  if (cut_after) source += "...";
  caret += '^';
  // Five marked characters give "^~~~~". The test also keeps the subtraction from wrapping when
  // nothing is marked, as for a finding of length 0, which gets the caret alone.
  if (marked.size() > 1) caret += std::string(marked.size() - 1, '~');
  return {source, caret};
}

std::string level_name(glimra::RuleLevel level) {
  return level == glimra::RuleLevel::Current ? "current" : "legacy";
}

std::string plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Shows at most eight tokens; for ten, the first eight are followed by " ... (10 tokens)".
std::string token_list(const std::vector<std::string>& tokens) {
  std::string out;
  for (std::size_t t = 0; t < tokens.size() && t < 8; ++t) out += (t ? " " : "") + quote_text(tokens[t]);
  if (tokens.size() > 8) out += " ... (" + std::to_string(tokens.size()) + " tokens)";
  return out;
}

// What the plug-in reads from each line, in text order, handed to `emit`
// with the line number. Linear: every pointer only moves on.
template <typename Emit>
void for_each_line_reading(const ReportContext& context, const CheckResult& result, Emit emit) {
  const std::string_view text = context.text;
  // Cursors into highlight_lines and sequence_lines, which must be in ascending text order: an
  // entry whose start is never met would hold back all entries after it.
  std::size_t rule = 0, sequence = 0, covering_from = 0;
  std::size_t number = 1;
  for (std::size_t start = 0; start <= text.size(); ++number) {
    std::size_t feed = text.find('\n', start);
    if (feed == none) feed = text.size();
    std::vector<std::string> reads;
    // Earlier INSTS lines whose lists reach into this line.
    while (covering_from < sequence && result.sequence_lines[covering_from].close < start) ++covering_from;
    // The INSTS lines from covering_from up to, but not including, sequence are still open. This
    // runs before sequence moves on, so a line is not listed as inside its own list. With
    // covering_from 2 and sequence 4 it reads "in FSP (2) to FSP (3)".
    if (covering_from < sequence) {
      std::string in = "in FSP (" + std::to_string(covering_from) + ")";
      if (sequence - covering_from > 1) in += " to FSP (" + std::to_string(sequence - 1) + ")";
      reads.push_back(in);
    }
    if (rule < result.highlight_lines.size() && result.highlight_lines[rule] == start) {
      const auto& r = result.highlight_rules[rule];
      std::string actions;
      for (const auto& a : r.actions) actions += " " + a;
      reads.push_back("highlight rule " + std::to_string(rule) + ": " + quote_text(r.mnemonic) + ", colour " +
                      r.colour + ", actions" + actions);
      ++rule;
    }
    if (sequence < result.sequence_lines.size() && result.sequence_lines[sequence].start == start) {
      const SequenceLine& s = result.sequence_lines[sequence];
      std::string fsp = "FSP (" + std::to_string(sequence) + ")";
      if (s.record)
        fsp += ": sequence pattern " + std::to_string(*s.record) + ": " +
               token_list(result.sequence_patterns[*s.record].tokens);
      else fsp += ": skipped with the plug-in's message";
      reads.push_back(fsp);
      ++sequence;
    }
    if (reads.empty() && rule_keyword(text.substr(start, feed - start)))
      reads.push_back("skipped (starts like a rule, gives no record)");
    // After a final newline the loop makes one more pass at text.size(); that empty remainder is
    // not a line and is dropped unless something reads there.
    if (start < text.size() || !reads.empty()) emit(number, reads);
    start = feed + 1;
  }
}

}  // namespace

std::string summary_text(const ReportContext& context, const CheckResult& result) {
  const FindingLog& log = result.findings;
  std::string text =
      plural(result.highlight_rules.size(), "highlight rule", "highlight rules") + " and " +
      plural(result.sequence_patterns.size(), "sequence pattern", "sequence patterns") + " read at the " +
      level_name(context.level) + " level; " + plural(result.lines_skipped, "line", "lines") + " skipped; " +
      plural(log.errors(), "error", "errors") + ", " + plural(log.warnings(), "warning", "warnings");
  std::size_t omitted = 0;
  for (const auto& [kind, n] : log.omitted()) omitted += n;
  if (omitted > 0) text += " (" + std::to_string(omitted) + " not shown)";
  // The level is tested first because gap tokens are not judged at the legacy level, even when a
  // database is given.
  if (context.level == glimra::RuleLevel::Legacy) text += "; the legacy level has no gap tokens";
  else if (context.database)
    text += "; gap tokens checked against the " + std::to_string(context.instruction_total) +
            " instructions of " + escaped(*context.database);
  else text += "; gap tokens not checked against an instruction total (no --database)";
  return text;
}

void write_text_report(std::FILE* out, const ReportContext& context, const CheckResult& result) {
  const Places places = places_of(context.text, result);
  const std::string name = escaped(context.file_name);
  for (const auto& f : result.findings.kept()) {
    const Place place = places.of(f.offset);
    // Columns count bytes from 1: a line starting at 100 and an offset of 104 give column 5. The
    // offset is clamped as in source_and_caret.
    const std::size_t column = std::min(f.offset, context.text.size()) - place.line_start + 1;
    const auto [source, caret] = source_and_caret(context.text, f, place);
    std::fprintf(out, "%s:%zu:%zu: %s: %s [%s]\n%s\n%s\n", name.c_str(), place.line, column,
                 severity_name(f.severity), message_of(f, places).c_str(), code_info(f.code).id,
                 source.c_str(), caret.c_str());
  }
  for (const auto& [kind, n] : result.findings.omitted())
    std::fprintf(out, "%s: %zu more findings of kind %s not shown\n", name.c_str(), n, kind.c_str());
  if (context.list) {
    for_each_line_reading(context, result, [&](std::size_t line, const std::vector<std::string>& reads) {
      std::string text;
      for (const auto& r : reads) text += (text.empty() ? "" : "; ") + r;
      // Lines without readings are listed too, so the listing has no holes in its numbering.
      std::fprintf(out, "%s:%zu: %s\n", name.c_str(), line, reads.empty() ? "not read" : text.c_str());
    });
  }
  std::fprintf(out, "%s: %s\n", name.c_str(), summary_text(context, result).c_str());
}

// Writes the outer object by hand and dumps one finding or line at a time, so the whole document
// is never held in memory. The brackets, commas and keys written with fputs must therefore stay
// balanced across the steps.
void write_json_report(std::FILE* out, const ReportContext& context, const CheckResult& result) {
  using nlohmann::json;
  auto put = [&](const json& value) {
    // Rule text and file names can hold bytes that are not valid UTF-8; the replace handler
    // substitutes them, where the default one would throw halfway through the output.
    const std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
    std::fwrite(text.data(), 1, text.size(), out);
  };
  const Places places = places_of(context.text, result);
  std::fputs("{\"file\":", out);
  put(context.file_name);
  std::fputs(",\"level\":", out);
  put(level_name(context.level));
  std::fputs(",\"findings\":[", out);
  bool first = true;
  for (const auto& f : result.findings.kept()) {
    const Place place = places.of(f.offset);
    const auto [source, caret] = source_and_caret(context.text, f, place);
    // The length is the finding's full byte length, not capped like the underline. The column
    // counts from the real line start, so it is no index into source, which may be cut and is
    // escaped.
    json item = {{"line", place.line},
                 {"column", std::min(f.offset, context.text.size()) - place.line_start + 1},
                 {"length", f.length},
                 {"severity", severity_name(f.severity)},
                 {"code", code_info(f.code).id},
                 {"kind", f.kind},
                 {"message", message_of(f, places)},
                 {"source", source}};
    if (!first) std::fputc(',', out);
    first = false;
    put(item);
  }
  std::fputs("],\"not_shown\":", out);
  // Starting from an object makes an empty result print as {} and not as null.
  json omitted = json::object();
  for (const auto& [kind, n] : result.findings.omitted()) omitted[kind] = n;
  put(omitted);
  if (context.list) {
    std::fputs(",\"lines\":[", out);
    // The flag served the findings array and is reset here, or the first line would get a leading
    // comma.
    first = true;
    for_each_line_reading(context, result, [&](std::size_t line, const std::vector<std::string>& reads) {
      if (!first) std::fputc(',', out);
      first = false;
      // A line that is not read appears with an empty reads array.
      put(json{{"line", line}, {"reads", reads}});
    });
    std::fputc(']', out);
  }
  json summary = {{"highlight_rules", result.highlight_rules.size()},
                  {"sequence_patterns", result.sequence_patterns.size()},
                  {"lines_skipped", result.lines_skipped},
                  {"errors", result.findings.errors()},
                  {"warnings", result.findings.warnings()},
                  {"instruction_total", nullptr},
                  {"text", summary_text(context, result)}};
  // Stays null unless gap tokens were judged against a total, so a database given at the legacy
  // level leaves it null.
  if (result.total_known) summary["instruction_total"] = context.instruction_total;
  std::fputs(",\"summary\":", out);
  put(summary);
  std::fputs("}\n", out);
}

}  // namespace glimra_check
