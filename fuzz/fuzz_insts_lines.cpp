// Fuzzes the sequence pattern (INSTS) line and token parser and the gap-token
// handling that turns matched lines into records.
//
// Input: the first byte picks the database's instruction total from a small
// table (gap counts are judged against it); the rest is the rule text.
//
// Checked on every input, at both rule levels:
// - a token budget only ever cuts the list of lines short, at the right line;
// - accepting the lines gives the records and messages of the documented
//   algorithm, written here the literal way (classify by the gap token's
//   regular expression, join the first pair of neighbouring gaps and start
//   again), and asks for the total at most once, only for gap-shaped tokens;
// and on inputs short enough for std::regex, the lines and tokens are exactly
// those of the grammar's regular expressions.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "rules/gap_tokens.h"
#include "rules/sequence_lines.h"
#include "rules/sequence_patterns.h"
#include "tests/rules/regex_oracle.h"
#include "tests/rules/rule_views.h"

namespace {

using glimra::RuleLevel;
using Lines = std::vector<std::vector<std::string>>;

constexpr std::uint64_t max_u64 = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t totals[] = {0, 1, 3, 5, 100, std::uint64_t{1} << 32, max_u64 / 2 + 1, max_u64};

// std::regex sets up state the size of the INSTS expression's expanded
// {1,256} repetitions for every line start it tries and every look-ahead, a
// large allocation each time, which AddressSanitizer's allocator makes
// costly: the expressions only see inputs of a few short lines.
constexpr std::size_t oracle_limit = 512;
constexpr std::size_t oracle_line_limit = 6;

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "INSTS lines: %s\n", what);
    std::abort();
  }
}

// A count read from decimal digits; values past 64 bits read as the largest.
std::uint64_t saturating_count(const std::string& digits) {
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return 0;
  const std::string significant = digits.substr(first);
  const std::string largest = std::to_string(max_u64);
  if (significant.size() > largest.size() ||
      (significant.size() == largest.size() && significant > largest)) {
    return max_u64;
  }
  return std::stoull(significant);
}

struct GapClass {
  bool gap_shaped = false;
  std::uint64_t count = 0;
};

GapClass gap_class(const std::string& token) {
  std::string digits;
  if (!glimra_test::regex_gap_token(token, &digits)) return {};
  return {true, saturating_count(digits)};
}

bool usable_gap(const GapClass& c, std::uint64_t total) {
  return c.gap_shaped && c.count >= 1 && c.count <= total;
}

std::string decimal(unsigned __int128 value) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  return digits;
}

struct Expected {
  Lines records;
  std::string messages;
};

// The current level's acceptance, step by step as documented.
Expected accept_literally(const Lines& lines, std::uint64_t total) {
  Expected out;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    std::vector<std::string> kept;
    bool rejected = false;
    for (const auto& token : lines[index]) {
      const GapClass c = gap_class(token);
      if (c.gap_shaped && c.count > total) {
        out.messages += "+ Number of instructions to be skipped in FSP (" + std::to_string(index) +
                        ") is greater than the total number of instructions in the program.\n\n";
        rejected = true;
        break;
      }
      if (c.gap_shaped && c.count == 0) continue;
      kept.push_back(token);
    }
    if (rejected) continue;
    bool has_mnemonic = false;
    for (const auto& token : kept) has_mnemonic |= !gap_class(token).gap_shaped;
    if (!has_mnemonic) {
      out.messages +=
          "+ FSP (" + std::to_string(index) + ") contains only SKIP keywords, which is not allowed.\n\n";
      continue;
    }
    for (bool joined = true; joined;) {
      joined = false;
      for (std::size_t i = 0; i + 1 < kept.size(); ++i) {
        const GapClass a = gap_class(kept[i]);
        const GapClass b = gap_class(kept[i + 1]);
        if (usable_gap(a, total) && usable_gap(b, total)) {
          kept[i] = "SKIP(" + decimal(static_cast<unsigned __int128>(a.count) + b.count) + ")";
          kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(i) + 1);
          joined = true;
          break;
        }
      }
    }
    out.records.push_back(std::move(kept));
  }
  return out;
}

std::size_t token_count(const Lines& lines) {
  std::size_t count = 0;
  for (const auto& line : lines) count += line.size();
  return count;
}

void check_budget(const std::string& text, RuleLevel level, const Lines& all) {
  const std::size_t total_tokens = token_count(all);
  const std::size_t budget = total_tokens / 2;
  const auto cut = glimra::find_sequence_lines(text, level, budget);
  check(cut.lines.size() <= all.size() && std::equal(cut.lines.begin(), cut.lines.end(), all.begin()),
        "a budget changed the lines it kept");
  check(token_count(cut.lines) <= budget, "a budget was exceeded");
  if (cut.truncated) {
    check(cut.lines.size() < all.size() && token_count(cut.lines) + all[cut.lines.size()].size() > budget,
          "cut short although the next line fits");
  } else {
    check(cut.lines.size() == all.size(), "lines missing without the truncated flag");
  }
}

void check_acceptance(const Lines& lines, RuleLevel level, std::uint64_t total) {
  int total_calls = 0;
  glimra::PatternList list;
  std::string messages;
  glimra::accept_sequence_lines(
      lines, level,
      [&] {
        ++total_calls;
        return total;
      },
      list, [&](const std::string& message) { messages += message; });
  for (const auto& record : list) {
    check(record.mnemonic.empty() && record.colour.empty() && record.actions.empty() &&
              record.matches.empty() && record.hits.empty() && record.different_operand_hits.empty(),
          "a sequence pattern with highlight fields or results");
  }

  if (level == RuleLevel::Legacy) {
    check(glimra_test::token_lists(list) == lines, "legacy level changed a line's tokens");
    check(messages.empty() && total_calls == 0, "legacy level judged a gap");
    return;
  }
  bool any_gap_shaped = false;
  for (const auto& line : lines) {
    for (const auto& token : line) any_gap_shaped |= gap_class(token).gap_shaped;
  }
  check(total_calls <= (any_gap_shaped ? 1 : 0), "total asked for without need");
  const Expected expected = accept_literally(lines, total);
  check(glimra_test::token_lists(list) == expected.records, "records differ from the algorithm");
  check(messages == expected.messages, "messages differ from the algorithm");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint64_t total = totals[data[0] % std::size(totals)];
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  for (RuleLevel level : {RuleLevel::Current, RuleLevel::Legacy}) {
    const auto found = glimra::find_sequence_lines(text, level);
    check(!found.truncated, "the default budget ran out on a short text");
    for (const auto& line : found.lines) {
      for (const auto& token : line) {
        check(!token.empty() && token.size() <= 32, "token length out of 1..32");
        check(token.find_first_of("\r\n") == std::string::npos, "line break in a token");
        check(token.find(":$:") == std::string::npos, "\":$:\" in a token");
      }
    }
    if (text.size() <= oracle_limit && glimra_test::line_starts(text).size() <= oracle_line_limit) {
      check(found.lines == glimra_test::regex_sequence_lines(text, level),
            level == RuleLevel::Current ? "current level differs from the expression"
                                        : "legacy level differs from the expression");
    }
    check_budget(text, level, found.lines);
    check_acceptance(found.lines, level, total);
  }
  return 0;
}
