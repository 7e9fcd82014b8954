#include "host/check/rule_check.h"

#include <algorithm>
#include <limits>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "host/check/highlight_explain.h"
#include "host/check/rule_keyword.h"
#include "host/check/sequence_explain.h"
#include "host/check/shown_text.h"
#include "host/check/suggestion.h"
#include "host/check/unit_walk.h"
#include "rules/gap_tokens.h"
#include "rules/highlight_rules.h"
#include "rules/sequence_acceptance.h"
#include "rules/sequence_lines.h"

namespace glimra_check {
namespace {

using glimra::RuleLevel;

constexpr std::string_view begin_marker = "<BEGIN PROCESS INSTRUCTIONS>";
constexpr std::string_view end_marker = "<END PROCESS INSTRUCTIONS>";
constexpr std::size_t suggested_names = 100;
constexpr std::size_t none = std::string_view::npos;

Finding make(Severity severity, std::string kind, std::size_t offset, std::size_t length, std::string message,
             std::vector<std::size_t> related = {}) {
  Finding f;
  f.severity = severity;
  f.kind = std::move(kind);
  f.offset = offset;
  f.length = length;
  f.message = std::move(message);
  f.related = std::move(related);
  return f;
}

std::size_t at_line_start(std::string_view text, std::string_view marker) {
  for (std::size_t line = 0; line < text.size();) {
    if (text.compare(line, marker.size(), marker) == 0) return line;
    const std::size_t feed = text.find('\n', line);
    if (feed == none) break;
    line = feed + 1;
  }
  return none;
}

// The plug-in's marker test, explained where it prints its message.
void check_markers(std::string_view text, FindingLog& log, std::size_t& begin, std::size_t& end) {
  begin = at_line_start(text, begin_marker);
  end = at_line_start(text, end_marker);
  // The plug-in's test: both markers at line starts, END not before BEGIN.
  if (begin != none && end != none && end >= begin) return;
  const std::string head = "the plug-in prints \"Configuration file format is not conformant.\": ";
  auto missing = [&](std::string_view marker) {
    const std::size_t elsewhere = text.find(marker);
    if (elsewhere == none) {
      log.add(make(Severity::Error, "markers", 0, 0,
                   head + "no line begins with \"" + std::string(marker) + "\""));
    } else {
      log.add(make(Severity::Error, "markers", elsewhere, marker.size(),
                   head + "\"" + std::string(marker) +
                       "\" must be the first thing on its line (no blank, tab or byte order "
                       "mark before it)"));
    }
  };
  if (begin == none) missing(begin_marker);
  if (end == none) missing(end_marker);
  if (begin != none && end != none)
    log.add(make(Severity::Error, "markers", end, end_marker.size(),
                 head + "the first END marker comes before the first BEGIN marker (line {L0})", {begin}));
}

// Names in the rules that the database never has, with a suggestion for the
// first names asked about.
class NameCheck {
 public:
  explicit NameCheck(const DatabaseFacts* database) : database_(database) {
    if (database_) known_.insert(database_->mnemonics.begin(), database_->mnemonics.end());
  }

  void check(std::string_view name, std::size_t offset, const char* what, FindingLog& log,
             const std::string& prefix = "") {
    if (!database_ || known_.count(std::string(name)) != 0) return;
    std::string message = prefix + "the " + what + " " + quote_text(name) + " never occurs in the database";
    std::optional<std::string> suggestion;
    const auto cached = suggestions_.find(std::string(name));
    if (cached != suggestions_.end()) {
      suggestion = cached->second;
    } else if (suggestions_.size() < suggested_names) {
      suggestion = closest_name(name, database_->mnemonics);
      suggestions_.emplace(std::string(name), suggestion);
    }
    if (suggestion) message += "; did you mean " + quote_text(*suggestion) + "?";
    log.add(make(Severity::Warning, "unknown-mnemonic", offset, name.size(), message));
  }

 private:
  const DatabaseFacts* database_;
  std::unordered_set<std::string> known_;
  std::unordered_map<std::string, std::optional<std::string>> suggestions_;
};

// The same mnemonic in several highlight rules: one finding for each.
struct Repeats {
  std::vector<std::size_t> lines;  // the first three
  std::size_t count = 0;
};

void report_repeats(const CheckResult& result, FindingLog& log) {
  std::unordered_map<std::string_view, Repeats> seen;
  std::vector<std::string_view> order;
  for (std::size_t r = 0; r < result.highlight_rules.size(); ++r) {
    const std::string& m = result.highlight_rules[r].mnemonic;
    Repeats& entry = seen[m];
    if (entry.count++ == 0) order.push_back(m);
    if (entry.lines.size() < 3) entry.lines.push_back(result.highlight_lines[r]);
  }
  for (std::string_view m : order) {
    const Repeats& entry = seen[m];
    if (entry.count < 2) continue;
    std::string where = "lines {L0}, {L1}";
    if (entry.lines.size() > 2) where += ", {L2}";
    if (entry.count > 3) where += ", ...";
    log.add(make(Severity::Warning, "repeated-mnemonic", entry.lines[1], 0,
                 "the mnemonic " + quote_text(m) + " is in " + std::to_string(entry.count) +
                     " highlight rules (" + where +
                     "): they act on the same hits, and where several colour, the last "
                     "rule's colour stays",
                 entry.lines));
  }
}

std::string plugin_message_text(const std::string& message) {
  std::string text = message;
  if (text.rfind("+ ", 0) == 0) text.erase(0, 2);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace

CheckResult check_rule_text(std::string_view text, RuleLevel level, const DatabaseFacts* database) {
  CheckResult result;
  FindingLog& log = result.findings;
  result.total_known = database != nullptr && level == RuleLevel::Current;

  std::size_t begin = none, end = none;
  check_markers(text, log, begin, end);
  const bool markers_found = begin != none && end != none;
  auto outside = [&](std::size_t offset) { return markers_found && (offset < begin || offset > end); };
  auto warn_outside = [&](std::size_t offset, std::size_t length) {
    log.add(make(
        Severity::Warning, "outside-markers", offset, length,
        std::string("this rule stands ") +
            (offset < begin ? "before the BEGIN marker (line {L0})" : "after the END marker (line {L0})") +
            "; the plug-in reads it all the same",
        {offset < begin ? begin : end}));
  };

  // The sequence patterns, read by the plug-in's own scanner and acceptance.
  glimra::SequenceLines found = glimra::find_sequence_lines(text, level);
  result.sequence_truncated = found.truncated;
  const std::uint64_t total =
      result.total_known ? database->instruction_total : std::numeric_limits<std::uint64_t>::max();
  std::vector<std::string> messages(found.lines.size());
  std::size_t emitted = 0;
  glimra::accept_sequence_lines(
      found.lines, level, [&] { return total; }, result.sequence_patterns,
      [&](const std::string& message) {
        // Each line gives one record or one message, in line order.
        const std::size_t index = result.sequence_patterns.size() + emitted++;
        if (index < messages.size()) messages[index] = message;
      });

  NameCheck names(database);
  UnitWalker walker(text);
  std::size_t warned_units_to = 0;  // units at or before this were looked at
  bool any_unit_warned = false;
  std::size_t next_record = 0;
  std::size_t sequence_index = 0;
  glimra::PatternList one_line;

  for (std::size_t start = 0; start <= text.size();) {
    std::size_t feed = text.find('\n', start);
    if (feed == none) feed = text.size();
    const std::string_view line = text.substr(start, feed - start);
    const auto keyword = rule_keyword(line);

    // Highlight rules: the plug-in's scanner reads one line at a time.
    one_line.clear();
    glimra::parse_highlight_lines(line, level, one_line);
    if (!one_line.empty()) {
      glimra::PatternRecord& rule = one_line.front();
      for (auto& w : highlight_rule_warnings(line, start, rule, level)) log.add(std::move(w));
      names.check(rule.mnemonic, start + line.find('[') + 1, "mnemonic", log);
      if (outside(start)) warn_outside(start, line.size());
      result.highlight_lines.push_back(start);
      result.highlight_rules.push_back(std::move(rule));
    } else if (keyword && !keyword->sequence) {
      ++result.lines_skipped;
      log.add(explain_skipped_inst(line, start, *keyword, level));
    }

    // Sequence patterns: the lines the scanner matched, in order.
    if (sequence_index < found.starts.size() && found.starts[sequence_index] == start) {
      const std::size_t index = sequence_index++;
      const std::size_t unit = first_unit_of(line, start);
      const UnitChain& chain = walker.walk(unit);
      SequenceLine matched;
      matched.start = start;
      matched.close = chain.close;
      if (messages[index].empty()) {
        matched.record = next_record++;
      } else {
        ++result.lines_skipped;
        matched.message = messages[index];
        // Point at the gap that is too large, when it is near.
        std::size_t at = start + keyword.value_or(RuleKeyword{}).at;
        std::size_t length = keyword ? keyword->length : 1;
        if (messages[index].find("greater than") != std::string::npos) {
          std::size_t looked = 0;
          for (auto u = std::lower_bound(chain.units.begin(), chain.units.end(), unit);
               u != chain.units.end() && looked < 1000; ++u, ++looked) {
            const std::string_view token = unit_token(walker.unit_text(*u));
            if (glimra::classify_token_with_total(token, total).kind == glimra::TokenKind::GapTooLarge) {
              at = *u + 3;
              length = token.size();
              break;
            }
          }
        }
        log.add(make(Severity::Error, "fsp-rejected", at, length,
                     "FSP (" + std::to_string(index) + ") skipped: the plug-in prints \"" +
                         plugin_message_text(messages[index]) + "\""));
      }
      // Each unit's token is looked at once, however many lines share it.
      const std::vector<std::size_t>& units = chain.units;
      auto u = std::lower_bound(units.begin(), units.end(), unit);
      if (any_unit_warned) u = std::max(u, std::upper_bound(units.begin(), units.end(), warned_units_to));
      for (; u != units.end(); ++u) {
        const std::string_view unit_text = walker.unit_text(*u);
        const std::string fsp = "FSP (" + std::to_string(index) + "): ";
        for (auto& w : unit_token_warnings(*u, unit_text, level)) {
          w.message.insert(0, fsp);
          log.add(std::move(w));
        }
        const std::string_view token = unit_token(unit_text);
        if (!token.empty() && (level == RuleLevel::Legacy || !glimra::gap_token_count(token).has_value()))
          names.check(token, *u + 3, "token", log, fsp);
        warned_units_to = *u;
        any_unit_warned = true;
      }
      // A list that runs on past its line: "];" missing, or a stray "]".
      if (chain.close > feed) {
        std::size_t next = feed + 1;
        while (next < text.size() && (text[next] == ' ' || text[next] == '\t')) ++next;
        const bool continues = text.compare(next, 3, ":$:") == 0 || text.compare(next, 2, "];") == 0;
        const bool stray = line.find(']', line.find('[') + 1) != none;
        if (!continues || stray) {
          const auto& tokens = found.lines[index];
          std::string taken;
          for (std::size_t t = 0; t < tokens.size() && t < 6; ++t)
            taken += (t ? ", " : "") + quote_text(tokens[t]);
          if (tokens.size() > 6) taken += ", ... (" + std::to_string(tokens.size()) + " tokens)";
          log.add(make(Severity::Warning, "insts-runs-on", feed, 0,
                       "FSP (" + std::to_string(index) +
                           ") has no \"];\" on its line and runs on to line {L0}, where it "
                           "ends; its tokens: " +
                           taken,
                       {chain.close}));
        }
      }
      if (outside(start)) warn_outside(start, line.size());
      result.sequence_lines.push_back(std::move(matched));
    } else if (keyword && keyword->sequence) {
      ++result.lines_skipped;
      log.add(explain_unmatched_insts(text, start, line, *keyword, level, walker));
    }
    start = feed + 1;
  }

  if (found.truncated) {
    const std::size_t at = found.starts.empty() ? 0 : found.starts.back();
    log.add(make(Severity::Error, "fsp-truncated", at, 0,
                 "the plug-in prints \"FSP (" + std::to_string(found.lines.size()) +
                     ") and the lines after it were not read: the rule text holds too many "
                     "overlapping patterns.\""));
  }
  report_repeats(result, log);
  log.sort();
  return result;
}

}  // namespace glimra_check
