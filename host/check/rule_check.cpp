#include "host/check/rule_check.h"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "host/check/mnemonic_aliases.h"
#include "host/check/rule_keyword.h"
#include "host/check/rule_warnings.h"
#include "host/check/shown_text.h"
#include "host/check/skip_findings.h"
#include "host/check/suggestion.h"
#include "rules/gap_tokens.h"
#include "rules/highlight_rules.h"
#include "rules/rule_messages.h"
#include "rules/section_markers.h"
#include "rules/sequence_acceptance.h"
#include "rules/sequence_lines.h"

namespace glimra_check {
namespace {

using glimra::RuleLevel;

using glimra::begin_marker;
using glimra::end_marker;
constexpr std::size_t suggested_names = 100;
constexpr std::size_t none = std::string_view::npos;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

// A line that nearly is a section marker: where what it holds starts, how
// long that is, and how it differs.
struct NearMarker {
  std::size_t at = none;
  std::size_t length = 0;
  std::size_t distance = 0;  // edits, case aside
  bool indented = false;     // blanks, tabs or a byte order mark before it
};

constexpr std::size_t marker_edits = 3;  // a line further from both markers is no marker

// Of the lines that begin with neither marker, the first that is nearest to
// `wanted` within marker_edits (case and what stands before it aside) and
// nearer to it than to the other marker. One pass; each comparison stops
// within a few bytes on a line that is no marker.
NearMarker nearest_marker_line(std::string_view text, std::string_view wanted, std::string_view other) {
  NearMarker best;
  char lowered[64];
  std::string wanted_lower(wanted), other_lower(other);
  for (char& c : wanted_lower) c = lower(c);
  for (char& c : other_lower) c = lower(c);
  const std::size_t widest = std::max(wanted.size(), other.size()) + marker_edits;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t feed = text.find('\n', start);
    if (feed == none) feed = text.size();
    std::string_view line = text.substr(start, feed - start);
    const std::size_t next = feed + 1;
    if (line.substr(0, wanted.size()) == wanted || line.substr(0, other.size()) == other) {
      start = next;
      continue;
    }
    std::size_t from = 0;
    for (;;) {
      if (from < line.size() && is_blank(line[from])) ++from;
      else if (line.substr(from, 3) == "\xEF\xBB\xBF") from += 3;
      else break;
    }
    // What stands in the marker's place: up to the first ">" near its
    // length, else the line without its trailing blanks when that is short.
    std::string_view held = line.substr(from);
    const std::size_t close = held.find('>');
    if (close != none && close < widest) held = held.substr(0, close + 1);
    while (!held.empty() && (is_blank(held.back()) || held.back() == '\r')) held.remove_suffix(1);
    if (held.empty() || held.size() > widest || held.size() > sizeof lowered) {
      start = next;
      continue;
    }
    for (std::size_t k = 0; k < held.size(); ++k) lowered[k] = lower(held[k]);
    const std::string_view candidate(lowered, held.size());
    const std::size_t limit = best.at == none ? marker_edits : best.distance - (best.distance > 0 ? 1 : 0);
    const std::size_t distance = bounded_edit_distance(candidate, wanted_lower, limit);
    if (distance <= limit && (best.at == none || distance < best.distance) &&
        distance < bounded_edit_distance(candidate, other_lower, marker_edits)) {
      best.at = start + from;
      best.length = held.size();
      best.distance = distance;
      best.indented = from > 0;
      if (distance == 0) break;
    }
    start = next;
  }
  return best;
}

// A line at no edit from the marker differs in case only: an exact marker
// after a blank is found as such.
std::string near_marker_why(const NearMarker& near) {
  std::string why = near.distance == 0 ? "differs in case" : "is spelt differently";
  if (near.indented) why += " and has a blank, tab or byte order mark before it";
  return why;
}

// The plug-in's marker test, explained where it prints its message.
void check_markers(std::string_view text, const glimra::SectionMarkers& markers, FindingLog& log) {
  if (markers.conform()) return;
  const std::size_t begin = markers.begin, end = markers.end;
  const std::string head = "the plug-in prints \"" +
                           glimra::quoted_rule_message(glimra::RuleMessage::FormatNotConformant) + "\": ";
  auto missing = [&](std::string_view marker, std::string_view other) {
    const std::size_t elsewhere = text.find(marker);
    if (elsewhere != none) {
      log.add(make_finding(Code::MarkerNotFirst, "markers", elsewhere, marker.size(),
                           head + "\"" + std::string(marker) +
                               "\" must be the first thing on its line (no blank, tab or byte order "
                               "mark before it)"));
      return;
    }
    const std::string said = head + "no line begins with \"" + std::string(marker) + "\"";
    const NearMarker near = nearest_marker_line(text, marker, other);
    if (near.at == none) {
      log.add(make_finding(Code::MarkerMissing, "markers", 0, 0, said));
      return;
    }
    log.add(make_finding(Code::MarkerMissing, "markers", near.at, near.length,
                         said + "; this line comes nearest, but " + near_marker_why(near)));
  };
  if (begin == none) missing(begin_marker, end_marker);
  if (end == none) missing(end_marker, begin_marker);
  if (begin != none && end != none)
    log.add(make_finding(Code::MarkersReversed, "markers", end, end_marker.size(),
                         head + "the first END marker comes before the first BEGIN marker (line {L0})",
                         {begin}));
}

// Names in the rules that cannot match as written. With a database: names
// it never has, with a suggestion for the first names asked about (the
// decoder's spelling of objdump's name, or of the name in lower case, when
// the database has it; else the nearest name it has). Without one: names in
// objdump's spelling or not in lower case, with the decoder's spelling.
class NameCheck {
 public:
  explicit NameCheck(const DatabaseFacts* database) : database_(database) {
    if (!database_) return;
    known_.insert(database_->mnemonics.begin(), database_->mnemonics.end());
    sorted_ = database_->mnemonics;
    std::sort(sorted_.begin(), sorted_.end());
  }

  void check(std::string_view name, std::size_t offset, const char* what, FindingLog& log,
             const std::string& prefix = "") {
    if (!database_) {
      spelling(name, offset, what, log, prefix);
      return;
    }
    if (known_.count(std::string(name)) != 0) return;
    std::string message = prefix + "the " + what + " " + quote_text(name) + " never occurs in the database";
    const auto cached = suggestions_.find(std::string(name));
    if (cached != suggestions_.end()) {
      message += cached->second;
    } else if (suggestions_.size() < suggested_names) {
      message += suggestions_.emplace(std::string(name), suggestion(name)).first->second;
    }
    log.add(make_finding(Code::NotInDatabase, "unknown-mnemonic", offset, name.size(), message));
  }

 private:
  // What the message says after naming the name: "; did you mean ...?", or
  // why no name is suggested.
  std::string suggestion(std::string_view name) const {
    if (!sorted_.empty())
      if (auto found = decoder_spelling(name, sorted_)) return "; did you mean " + quote_text(*found) + "?";
    // objdump's name of an instruction the database does not have: a name
    // a few letters away would be another instruction.
    if (const auto objdump = decoder_spellings(lowered(name)); !objdump.empty())
      return "; the decoder writes it " + quote_text(objdump.front()) + ", which never occurs either";
    // The nearest name to the name in lower case, as the decoders write.
    if (auto found = closest_name(lowered(name), database_->mnemonics))
      return "; did you mean " + quote_text(*found) + "?";
    return "";
  }

  void spelling(std::string_view name, std::size_t offset, const char* what, FindingLog& log,
                const std::string& prefix) {
    // Blanks at the ends have their own warning; with them no spelling matches.
    if (name.empty() || is_blank(name.front()) || is_blank(name.back())) return;
    const auto found = decoder_spelling(name, {});
    if (!found) return;
    const bool objdump = !decoder_spellings(lowered(name)).empty();
    log.add(make_finding(Code::NotDecoderSpelling, "decoder-spelling", offset, name.size(),
                         prefix + "the " + what + " " + quote_text(name) + " is " +
                             (objdump ? "GNU objdump's spelling" : "not in lower case") +
                             "; the host's decoder writes " + quote_text(*found) +
                             ", and rules match its mnemonics byte for byte"));
  }

  const DatabaseFacts* database_;
  std::unordered_set<std::string> known_;
  std::vector<std::string> sorted_;
  std::unordered_map<std::string, std::string> suggestions_;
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
    const std::string_view m = result.highlight_rules.mnemonic(r);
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
    log.add(make_finding(Code::RepeatedMnemonic, "repeated-mnemonic", entry.lines[1], 0,
                         "the mnemonic " + quote_text(m) + " is in " + std::to_string(entry.count) +
                             " highlight rules (" + where +
                             "): they act on the same hits, and where several colour, the last "
                             "rule's colour stays",
                         entry.lines));
  }
}

}  // namespace

CheckResult check_rule_text(std::string_view text, RuleLevel level, const DatabaseFacts* database) {
  CheckResult result;
  FindingLog& log = result.findings;
  result.total_known = database != nullptr && level == RuleLevel::Current;

  const glimra::SectionMarkers markers = glimra::find_section_markers(text);
  check_markers(text, markers, log);
  const std::size_t begin = markers.begin, end = markers.end;
  const bool markers_found = begin != none && end != none;
  auto outside = [&](std::size_t offset) { return markers_found && (offset < begin || offset > end); };
  auto warn_outside = [&](std::size_t offset, std::size_t length) {
    log.add(make_finding(
        Code::OutsideMarkers, "outside-markers", offset, length,
        std::string("this rule stands ") +
            (offset < begin ? "before the BEGIN marker (line {L0})" : "after the END marker (line {L0})") +
            "; the plug-in reads it all the same",
        {offset < begin ? begin : end}));
  };

  // The sequence patterns, read by the plug-in's own scanner and acceptance.
  // Which lines it matches (and where its token budget stops it); their
  // tokens are read again below, one line at a time, so that a large file's
  // tokens are not all held while the check goes through it.
  glimra::SequenceLines found = glimra::find_sequence_lines(text, level);
  result.sequence_truncated = found.truncated;
  const std::size_t matched_lines = found.lines.size();
  std::vector<std::vector<std::string>>().swap(found.lines);
  const std::uint64_t total =
      result.total_known ? database->instruction_total : std::numeric_limits<std::uint64_t>::max();
  // Room for every line at once: the lists never hold their old and their
  // grown array together.
  result.sequence_patterns.reserve(matched_lines);
  result.sequence_lines.reserve(matched_lines);

  NameCheck names(database);
  // The same scanner again, line by line, for the reasons and places the
  // plug-in has no use for.
  glimra::SequenceLineScanner scanner(text, level);
  std::size_t warned_units_to = 0;  // units at or before this were looked at
  bool any_unit_warned = false;
  std::size_t next_record = 0;
  std::size_t sequence_index = 0;

  for (std::size_t start = 0; start <= text.size();) {
    std::size_t feed = text.find('\n', start);
    if (feed == none) feed = text.size();
    const std::string_view line = text.substr(start, feed - start);
    const auto keyword = rule_keyword(line);

    // Highlight rules: the plug-in's scanner reads one line at a time.
    glimra::LineSkip skip;
    if (auto rule = glimra::read_highlight_line(line, level, skip)) {
      for (auto& w : highlight_rule_warnings(line, start, *rule, level)) log.add(std::move(w));
      names.check(rule->mnemonic, start + line.find('[') + 1, "mnemonic", log);
      if (outside(start)) warn_outside(start, line.size());
      result.highlight_lines.push_back(start);
      result.highlight_rules.push_back(std::move(*rule));
    } else if (keyword && !keyword->sequence) {
      ++result.lines_skipped;
      log.add(inst_skip_finding(line, start, *keyword, skip));
    }

    // Sequence patterns: the lines the scanner matched, in order; the other
    // lines that start like one, with the scanner's reason.
    const bool matched = sequence_index < found.starts.size() && found.starts[sequence_index] == start;
    if (!matched && !(keyword && keyword->sequence)) {
      start = feed + 1;
      continue;
    }
    glimra::LineSkip sequence_skip;
    const bool read = scanner.read_line(start, sequence_skip);
    if (!matched) {
      // A line that reads after the token budget ran out is covered by the
      // finding that says so.
      if (!read) {
        ++result.lines_skipped;
        log.add(insts_skip_finding(line, start, *keyword, sequence_skip, scanner));
      }
      start = feed + 1;
      continue;
    }

    const std::size_t index = sequence_index++;
    // The plug-in's acceptance of this line; the lines are judged one by one.
    const std::vector<std::vector<std::string>> this_line(1, scanner.tokens(false));
    const std::vector<std::string>& tokens = this_line.front();
    std::optional<glimra::SequenceRejection> rejection;
    glimra::judge_sequence_lines(
        this_line, level, [&] { return total; }, result.sequence_patterns,
        [&](const glimra::SequenceRejection& rejected) {
          rejection = rejected;
          rejection->line = index;
        });
    const std::span<const std::size_t> token_units = scanner.token_units();
    SequenceLine matched_line;
    matched_line.start = start;
    matched_line.close = scanner.list_close();
    if (!rejection) {
      matched_line.record = next_record++;
    } else {
      ++result.lines_skipped;
      matched_line.message = glimra::rejection_message(*rejection);
      // Point at the gap that is too large, else at the keyword.
      std::size_t at = start + (keyword ? keyword->at : 0);
      std::size_t length = keyword ? keyword->length : 1;
      if (rejection->reason == glimra::SkipReason::GapTooLarge && rejection->token < token_units.size()) {
        at = token_units[rejection->token] + 3;
        length = tokens[rejection->token].size();
      }
      log.add(make_finding(
          skip_code(rejection->reason), "fsp-rejected", at, length,
          "FSP (" + std::to_string(index) + ") skipped: the plug-in prints \"" +
              glimra::quoted_rule_message(glimra::rejection_rule_message(*rejection), index) + "\""));
    }
    // Each unit's token is looked at once, however many lines share it.
    const std::span<const std::size_t> units = scanner.units();
    auto u = units.begin();
    if (any_unit_warned) u = std::max(u, std::upper_bound(units.begin(), units.end(), warned_units_to));
    std::size_t t = static_cast<std::size_t>(
        std::lower_bound(token_units.begin(), token_units.end(), u == units.end() ? none : *u) -
        token_units.begin());
    const std::string fsp = "FSP (" + std::to_string(index) + "): ";
    for (; u != units.end(); ++u) {
      const std::size_t unit_end = u + 1 != units.end() ? *(u + 1) : scanner.list_close();
      const std::string_view unit_text = text.substr(*u + 3, unit_end - *u - 3);
      std::string_view token;
      if (t < token_units.size() && token_units[t] == *u) token = tokens[t++];
      for (auto& w : unit_token_warnings(*u, unit_text, token, level)) {
        w.message.insert(0, fsp);
        log.add(std::move(w));
      }
      // A gap that reads as a mnemonic has its own warning without a database.
      if (!token.empty() && (level == RuleLevel::Legacy || !glimra::gap_token_count(token).has_value()) &&
          (database || !reads_like_gap(token, level)))
        names.check(token, *u + 3, "token", log, fsp);
      warned_units_to = *u;
      any_unit_warned = true;
    }
    // A list that runs on past its line: "];" missing, or a stray "]".
    if (matched_line.close > feed) {
      std::size_t next = feed + 1;
      while (next < text.size() && (text[next] == ' ' || text[next] == '\t')) ++next;
      const bool continues = text.compare(next, 3, ":$:") == 0 || text.compare(next, 2, "];") == 0;
      const bool stray = line.find(']', line.find('[') + 1) != none;
      if (!continues || stray) {
        std::string taken;
        for (std::size_t k = 0; k < tokens.size() && k < 6; ++k)
          taken += (k ? ", " : "") + quote_text(tokens[k]);
        if (tokens.size() > 6) taken += ", ... (" + std::to_string(tokens.size()) + " tokens)";
        log.add(make_finding(Code::ListRunsOn, "insts-runs-on", feed, 0,
                             "FSP (" + std::to_string(index) +
                                 ") has no \"];\" on its line and runs on to line {L0}, where it "
                                 "ends; its tokens: " +
                                 taken,
                             {matched_line.close}));
      }
    }
    if (outside(start)) warn_outside(start, line.size());
    result.sequence_lines.push_back(std::move(matched_line));
    start = feed + 1;
  }

  if (found.truncated) {
    const std::size_t at = found.starts.empty() ? 0 : found.starts.back();
    log.add(make_finding(
        Code::SequenceTruncated, "fsp-truncated", at, 0,
        "the plug-in prints \"" +
            glimra::quoted_rule_message(glimra::RuleMessage::TooManyOverlapping, matched_lines) + "\""));
  }
  report_repeats(result, log);
  log.sort();
  return result;
}

}  // namespace glimra_check
