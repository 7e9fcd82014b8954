/*
 * Builds rule texts piece by piece, with each piece usually well formed and now and then replaced
 * by a near miss. The small helpers at the top turn draws from the caller's engine into numbers,
 * percentages, choices and strings, and the public functions chain them into lines, mixtures or
 * single tokens. The engine is the only state, so one seed repeats the same texts with the same
 * standard library. Adding, removing or reordering a draw changes what follows it.
 */
#include "rule_text_generator.h"

#include <initializer_list>
#include <string_view>
#include <vector>

namespace glimra_test {
namespace {

// Both ends are included, so callers pass size - 1 to index a sequence; low must not exceed high.
int uniform(std::mt19937& rng, int low, int high) {
  return std::uniform_int_distribution<int>(low, high)(rng);
}

// The draw is 0 to 99, so 0 percent never holds and 100 always does.
bool chance(std::mt19937& rng, int percent) { return uniform(rng, 0, 99) < percent; }

// Needs at least one option. The returned view points at the caller's characters, here string
// literals, not at the list.
std::string_view pick(std::mt19937& rng, std::initializer_list<std::string_view> options) {
  return *(options.begin() + uniform(rng, 0, static_cast<int>(options.size()) - 1));
}

// A length of zero gives an empty string; otherwise the alphabet must not be empty.
std::string run_of(std::mt19937& rng, std::string_view alphabet, int length) {
  std::string text;
  for (int i = 0; i < length; ++i) {
    text += alphabet[static_cast<std::size_t>(uniform(rng, 0, static_cast<int>(alphabet.size()) - 1))];
  }
  return text;
}

// A length near one of the grammar's limits, or a small one.
int length_near(std::mt19937& rng, int limit) {
  // One draw in six lands within two of the limit (30 to 34 for 32), so both the longest valid
  // length and the first invalid one turn up. Another one in six is empty.
  switch (uniform(rng, 0, 5)) {
    case 0: return limit + uniform(rng, -2, 2);
    case 1: return 0;
    default: return uniform(rng, 1, 6);
  }
}

std::string line_break(std::mt19937& rng) {
  const int roll = uniform(rng, 0, 9);
  return roll < 7 ? "\n" : roll < 9 ? "\r\n" : "\r";
}

// "KEYWORD = " in the legacy layout, a current-level layout or a broken one.
std::string assignment(std::mt19937& rng, std::string_view keyword) {
  if (chance(rng, 40)) return " " + std::string(keyword) + " = ";
  std::string text(pick(rng, {"", " ", "  ", "\t", " \t", "x "}));
  // The fallback list holds both real keywords, so this branch can still yield the right one, or
  // INSTS where INST was asked for.
  text += chance(rng, 85) ? keyword : pick(rng, {"INST", "INSTS", "inst", "insts", "INS"});
  text += pick(rng, {"", " ", "\t", "  "});
  text += chance(rng, 90) ? "=" : pick(rng, {"", "==", ":"});
  text += pick(rng, {"", " ", "\t", " \t "});
  return text;
}

}  // namespace

std::string random_highlight_text(std::mt19937& rng) {
  std::string text;
  const int lines = uniform(rng, 1, 5);
  for (int line = 0; line < lines; ++line) {
    text += assignment(rng, "INST");
    text += chance(rng, 90) ? "[" : pick(rng, {"", "[[", " ["});
    std::string mnemonic = run_of(rng, "movxa", length_near(rng, 32));
    // The insertion goes in the middle. A ":$:" there ends the mnemonic early, so the colour would
    // have to start in its second half; a carriage return is refused by the grammar's dot.
    if (chance(rng, 15))
      mnemonic.insert(mnemonic.size() / 2, pick(rng, {" ", ":$:", "\r", ":$", "];", "\t"}));
    text += mnemonic;
    text += chance(rng, 90) ? ":$:" : pick(rng, {":$", "::", ":$:$:"});
    const int digits = chance(rng, 75) ? 6 : chance(rng, 50) ? 5 : 7;
    // The short alphabet contains g, which is no hex digit, so a single one spoils the colour.
    text += run_of(rng, chance(rng, 95) ? "0123456789abcdefABCDEF" : "0fFg", digits);
    text += chance(rng, 90) ? ":$" : pick(rng, {":$:", "$", ""});
    // The grammar takes one to five codes; the wider range adds 0, 6 and 7.
    const int groups = chance(rng, 70) ? uniform(rng, 1, 5) : uniform(rng, 0, 7);
    for (int g = 0; g < groups; ++g) {
      text += ":";
      text += run_of(rng, chance(rng, 90) ? "01234" : "0123456789:", 1);
    }
    text += chance(rng, 80) ? "];" : pick(rng, {"]", ";", "]]", ""});
    if (chance(rng, 25)) {
      // A complete rule here still follows other text on its line, so it must not be found as a
      // rule of its own.
      text += pick(rng, {" junk", "INST = [a:$:000000:$:1];", " INST = [b:$:111111:$:2];", ":$:"});
    }
    text += line_break(rng);
  }
  // The text is never empty here, since each line adds at least a break. Only one character goes,
  // so a final CR LF becomes a lone carriage return.
  if (chance(rng, 30)) text.pop_back();
  return text;
}

std::string random_sequence_text(std::mt19937& rng) {
  std::string text;
  const int lines = uniform(rng, 1, 6);
  for (int line = 0; line < lines; ++line) {
    text += assignment(rng, "INSTS");
    text += chance(rng, 92) ? "[" : pick(rng, {"", " [", "[ "});
    // A pattern needs two units, so 0 and 1 are drawn as well to try lines below that minimum.
    const int units = uniform(rng, 0, 5);
    for (int u = 0; u < units; ++u) {
      text += chance(rng, 92) ? ":$:" : pick(rng, {":$", "$:", ":$:$:"});
      // Three in a hundred lengths lie around the 256-character unit limit, the others around or
      // below the 32-character token limit. Breaks added below count towards the unit too, so 256
      // plus a CR LF makes 258.
      int length = chance(rng, 3) ? 256 + uniform(rng, -2, 2) : length_near(rng, 32);
      std::string content = run_of(rng, chance(rng, 80) ? "abSKIP(0)1 " : "ab];:$\n\r\t \xff", length);
      // A break in front leaves the unit without a token, while one at the end only ends the
      // token.
      if (chance(rng, 15)) content.insert(0, line_break(rng));
      if (chance(rng, 10)) content += line_break(rng);
      text += content;
    }
    const int close = uniform(rng, 0, 99);
    // About a third of the lines lack "];", so their lists can run on into the lines that follow.
    text += close < 65 ? "];" : close < 80 ? "]" : close < 90 ? "" : ";";
    if (chance(rng, 15)) text += pick(rng, {" tail", ":$:c];", "];"});
    text += line_break(rng);
  }
  return text;
}

std::string random_piece_soup(std::mt19937& rng) {
  // The long runs reach the limits when joined with short pieces: 30 plus "12" is 32, and 255 plus
  // "12" is 257. The NUL is built by count because the literal "\0" would convert to an empty
  // string.
  static const std::vector<std::string> pieces = {"INST",
                                                  "INSTS",
                                                  " INSTS = [",
                                                  " INST = [",
                                                  "INSTS=[",
                                                  "=",
                                                  "[",
                                                  "]",
                                                  ";",
                                                  "];",
                                                  ":$:",
                                                  ":",
                                                  "$",
                                                  "0",
                                                  "f",
                                                  "A",
                                                  "9",
                                                  ":1",
                                                  ":4",
                                                  ":7",
                                                  "SKIP(",
                                                  ")",
                                                  "12",
                                                  " ",
                                                  "\t",
                                                  "\n",
                                                  "\r\n",
                                                  "\r",
                                                  "mov",
                                                  "00ff00",
                                                  ":$",
                                                  std::string(30, 'x'),
                                                  std::string(33, 'y'),
                                                  std::string(255, 'z'),
                                                  std::string(1, '\0'),
                                                  "\xff",
                                                  "\xe2\x80\xa8"};
  std::string text;
  const int count = uniform(rng, 0, 40);
  for (int i = 0; i < count; ++i) {
    text += pieces[static_cast<std::size_t>(uniform(rng, 0, static_cast<int>(pieces.size()) - 1))];
  }
  return text;
}

std::string random_gap_token(std::mt19937& rng) {
  std::string token;
  if (chance(rng, 10)) token += pick(rng, {" ", "a"});
  token += chance(rng, 85) ? "SKIP(" : pick(rng, {"skip(", "SKIP", "SKIP( ", "SKIP(("});
  // Lengths of 18 to 22 straddle the 20-digit limit, and 0 gives an empty pair of brackets.
  const int digits = chance(rng, 30) ? uniform(rng, 18, 22) : uniform(rng, 0, 4);
  token += run_of(rng, chance(rng, 90) ? "0123456789" : "0129a -", digits);
  token += chance(rng, 90) ? ")" : pick(rng, {"", "))", ") ", ")\n"});
  return token;
}

}  // namespace glimra_test
