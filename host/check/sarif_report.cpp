/*
 * Builds the whole SARIF log as one JSON value and writes it with a single fwrite. A first pass
 * over the kept findings marks the codes in use, and these are numbered as the run's rules; the
 * second pass turns each finding into a result that refers to its rule by that number, so the
 * rules must be settled first. Line numbers and line starts come from one Places object built for
 * the text, and columns are counted from there.
 */
#include "host/check/sarif_report.h"

#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "host/check/finding_codes.h"
#include "host/check/finding_places.h"

namespace glimra_check {
namespace {

using nlohmann::json;

const char* level_of(Severity s) { return s == Severity::Error ? "error" : "warning"; }

// Code points in text[from, to): every byte that does not continue a UTF-8
// sequence starts one (a stray byte counts as one).
std::size_t code_points(std::string_view text, std::size_t from, std::size_t to) {
  std::size_t n = 0;
  // Continuation bytes have the form 10xxxxxx, which the mask 0xC0 reduces to 0x80. A two-byte
  // letter such as C3 A9 therefore adds one, not two.
  for (std::size_t k = from; k < to; ++k) n += (static_cast<unsigned char>(text[k]) & 0xC0) != 0x80;
  return n;
}

// The rule file's name as a URI reference: a relative name stays relative
// (code-scanning tools resolve it against the checkout), an absolute one
// becomes a file URI. Bytes outside the unreserved set and "/" are
// percent-encoded.
std::string file_uri(const std::string& name) {
  static const char hex[] = "0123456789ABCDEF";
  std::string uri = !name.empty() && name.front() == '/' ? "file://" : "";
  // The unsigned type matters: a byte from 0x80 up held in a signed char could give a negative
  // index into hex.
  for (unsigned char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) uri += static_cast<char>(c);
    else uri += {'%', hex[c >> 4], hex[c & 15]};
  }
  return uri;
}

// Columns start at 1 and endColumn is the one after the last character: an offset two ASCII
// characters into its line with length 3 gives 3 and 6. An empty span gets no endColumn, and an
// offset past the text is pulled back to its end.
json region(std::string_view text, std::size_t offset, std::size_t length, const Place& place) {
  offset = std::min(offset, text.size());
  std::size_t line_end = text.find('\n', offset);
  if (line_end == std::string_view::npos) line_end = text.size();
  const std::size_t column = code_points(text, place.line_start, offset) + 1;
  json r = {{"startLine", place.line}, {"startColumn", column}};
  // A span that runs over a line feed is clipped there, so a finding over several lines marks just
  // the part on its first line.
  const std::size_t to = std::min(offset + length, line_end);
  if (to > offset) r["endColumn"] = column + code_points(text, offset, to);
  return r;
}

json physical(const std::string& uri, json region) {
  return {{"physicalLocation", {{"artifactLocation", {{"uri", uri}}}, {"region", std::move(region)}}}};
}

}  // namespace

void write_sarif_report(std::FILE* out, const ReportContext& context, const CheckResult& result) {
  // The rules are the codes the results use, in the order of their numbers.
  const std::vector<CodeInfo>& all = finding_codes();
  std::vector<bool> used(all.size());
  // The subtraction gives the code's index, which requires code_info to return a reference into
  // this same vector and not to a copy.
  for (const Finding& f : result.findings.kept())
    used[static_cast<std::size_t>(&code_info(f.code) - all.data())] = true;
  // Maps a code's index to its position in the shorter rules array: with codes 2 and 5 in use,
  // rule_of[2] is 0 and rule_of[5] is 1. Entries of unused codes stay 0 and are not read, because
  // every result's code was marked above.
  std::vector<std::size_t> rule_of(all.size());
  json rules = json::array();
  for (std::size_t c = 0; c < all.size(); ++c) {
    if (!used[c]) continue;
    rule_of[c] = rules.size();
    rules.push_back({{"id", all[c].id},
                     {"shortDescription", {{"text", all[c].summary}}},
                     {"defaultConfiguration", {{"level", level_of(all[c].severity)}}}});
  }

  const Places places = places_of(context.text, result);
  const std::string uri = file_uri(context.file_name);
  json results = json::array();
  for (const Finding& f : result.findings.kept()) {
    const CodeInfo& info = code_info(f.code);
    json item = {
        {"ruleId", info.id},
        {"ruleIndex", rule_of[static_cast<std::size_t>(&info - all.data())]},
        {"level", level_of(f.severity)},
        {"message", {{"text", message_of(f, places)}}},
        {"locations",
         json::array({physical(uri, region(context.text, f.offset, f.length, places.of(f.offset)))})}};
    if (!f.related.empty()) {
      json related = json::array();
      for (std::size_t r = 0; r < f.related.size(); ++r) {
        // Length 0 makes this a point: the region has a start but no endColumn.
        json location = physical(uri, region(context.text, f.related[r], 0, places.of(f.related[r])));
        location["id"] = r;
        related.push_back(std::move(location));
      }
      item["relatedLocations"] = std::move(related);
    }
    results.push_back(std::move(item));
  }

  json notifications = json::array();
  for (const auto& [kind, n] : result.findings.omitted())
    notifications.push_back(
        {{"level", "note"},
         {"message", {{"text", std::to_string(n) + " more findings of kind " + kind + " not shown"}}}});

  json run = {{"tool",
               {{"driver",
                 {{"name", "glimra-host"}, {"version", context.tool_version}, {"rules", std::move(rules)}}}}},
              {"columnKind", "unicodeCodePoints"},
              {"artifacts", json::array({{{"location", {{"uri", uri}}}}})},
              {"invocations", json::array({{{"executionSuccessful", true},
                                            {"toolExecutionNotifications", std::move(notifications)}}})},
              {"results", std::move(results)},
              {"properties", {{"summary", summary_text(context, result)}}}};
  const json log = {{"$schema", "https://json.schemastore.org/sarif-2.1.0.json"},
                    {"version", "2.1.0"},
                    {"runs", json::array({std::move(run)})}};
  // The replace handler puts U+FFFD where a string is not valid UTF-8; the default handler would
  // throw and no report would be written.
  const std::string text = log.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  std::fwrite(text.data(), 1, text.size(), out);
}

}  // namespace glimra_check
