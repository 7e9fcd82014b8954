// The decoders' spelling of a mnemonic written as GNU objdump prints it, or
// in another case. Rules are compared byte for byte with the host's
// mnemonics (Zydis for x86, Capstone for ARM, AArch64 and MIPS), so `je`,
// `ja`, `callq`, `bcc` or `CALL` in a rule never match; the check names the
// spelling that does.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace glimra_check {

// The spellings the decoders may use for WRITTEN, most likely first: the
// alias objdump's name stands for (x86 condition codes of j/cmov/set, AT&T
// size suffixes and names, ARM's cc/cs conditions and Thumb .n widths,
// AArch64's b.cc/b.cs), then WRITTEN in lower case. Empty when WRITTEN is
// already a decoder's spelling as far as the table knows.
std::vector<std::string> decoder_spellings(std::string_view written);

// The one suggestion for WRITTEN: with a database's mnemonics (sorted, or
// empty without --database), the first spelling that occurs in it; without
// them, the first spelling.
std::optional<std::string> decoder_spelling(std::string_view written,
                                            const std::vector<std::string>& occurring);

}  // namespace glimra_check
