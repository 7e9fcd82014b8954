// Fuzzes the highlight rule (INST) parser at both rule levels. Every record
// must keep the shape the grammar allows, and on inputs short enough for
// std::regex the records must be exactly those of the grammar's regular
// expression, so the fuzzer hunts for differences as well as for crashes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "rules/highlight_rules.h"
#include "tests/rules/regex_oracle.h"
#include "tests/rules/rule_views.h"

namespace {

using glimra::RuleLevel;

// std::regex backtracks with one stack frame per character and needs about a
// millisecond per kilobyte here; past this size only the scanner runs.
constexpr std::size_t oracle_limit = 2048;

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "INST lines: %s\n", what);
    std::abort();
  }
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

void check_shape(const glimra::PatternRecord& record) {
  const std::string& m = record.mnemonic;
  check(!m.empty() && m.size() <= 32, "mnemonic length out of 1..32");
  check(m.find_first_of("\r\n") == std::string::npos, "line break in the mnemonic");
  check(m.find(":$:") == std::string::npos, "\":$:\" in the mnemonic");
  check(record.colour.size() == 6, "colour not six characters");
  for (char c : record.colour) check(is_hex_digit(c), "colour not hexadecimal");
  check(!record.actions.empty() && record.actions.size() <= 5, "action count out of 1..5");
  for (const auto& action : record.actions) {
    check(action.size() == 1 && action[0] >= '0' && action[0] <= '4', "bad action code");
  }
  check(record.tokens.empty() && record.matches.empty() && record.hits.empty() &&
            record.different_operand_hits.empty(),
        "a highlight rule with sequence fields or results");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (RuleLevel level : {RuleLevel::Current, RuleLevel::Legacy}) {
    glimra::PatternList scanned;
    glimra::parse_highlight_lines(text, level, scanned);
    check(scanned.size() <= glimra_test::line_starts(text).size(), "more rules than lines");
    for (const auto& record : scanned) check_shape(record);
    if (size <= oracle_limit) {
      check(glimra_test::rule_texts(scanned) ==
                glimra_test::rule_texts(glimra_test::regex_highlight_rules(text, level)),
            level == RuleLevel::Current ? "current level differs from the expression"
                                        : "legacy level differs from the expression");
    }
  }
  return 0;
}
