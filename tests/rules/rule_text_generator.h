// Random rule texts, rich in the pieces of the INST and INSTS grammars and
// near their limits (32-character mnemonics and tokens, 256-character
// units), for comparing the scanners with the regular expressions.
#pragma once

#include <random>
#include <string>

namespace glimra_test {

// Lines that look like INST rules, each part right most of the time.
std::string random_highlight_text(std::mt19937& rng);

// Lines that look like INSTS patterns, some lacking "];", some with units
// over line breaks.
std::string random_sequence_text(std::mt19937& rng);

// Any mix of the grammars' pieces.
std::string random_piece_soup(std::mt19937& rng);

// A token made of gap-token pieces ("SKIP(", digits, ")", blanks, ...).
std::string random_gap_token(std::mt19937& rng);

}  // namespace glimra_test
