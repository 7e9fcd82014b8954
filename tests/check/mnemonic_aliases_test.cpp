// objdump's names and other cases, mapped to the decoders' spelling.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/check/mnemonic_aliases.h"

namespace {

using glimra_check::decoder_spelling;

TEST(MnemonicAliases, MapsObjdumpNamesAndCaseToTheDecoders) {
  const std::vector<std::string> none;
  const struct {
    const char* written;
    const char* spelling;  // "" for no suggestion
  } cases[] = {
      {"je", "jz"},
      {"jne", "jnz"},
      {"ja", "jnbe"},
      {"jae", "jnb"},
      {"jg", "jnle"},
      {"jge", "jnl"},
      {"jnae", "jb"},
      {"cmove", "cmovz"},
      {"cmova", "cmovnbe"},
      {"setne", "setnz"},
      {"setg", "setnle"},
      {"callq", "call"},
      {"retq", "ret"},
      {"movl", "mov"},
      {"cmpq", "cmp"},
      {"nopw", "nop"},
      {"movzbl", "movzx"},
      {"cltq", "cdqe"},
      {"movabs", "mov"},
      {"CALL", "call"},
      {"Jne", "jnz"},
      {"bcc", "blo"},
      {"movcs", "movhs"},
      {"beq.n", "beq"},
      {"b.n", "b"},
      {"b.cc", "b.lo"},
      {"b.cs", "b.hs"},
      {"call", ""},
      {"jz", ""},
      {"jnbe", ""},
      {"mov", ""},
      {"shl", ""},
      {"b.eq", ""},
      // Sized names that are the decoders' own: Zydis's string instructions
      // and iretq, Thumb-2's wide forms.
      {"movsb", ""},
      {"stosq", ""},
      {"cmpsb", ""},
      {"iretq", ""},
      {"movw", ""},
      {"addw", ""},
      {"subw", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    EXPECT_EQ(decoder_spelling(c.written, none).value_or(""), c.spelling);
  }
}

TEST(MnemonicAliases, PrefersWhatTheDatabaseHas) {
  // "movcc" may be ARM's movlo; in an x86 database only a spelling it has
  // is suggested, and none when it has none.
  const std::vector<std::string> x86 = {"call", "cmovnb", "jnz", "jz", "mov"};
  EXPECT_EQ(decoder_spelling("jne", x86).value_or(""), "jnz");
  EXPECT_EQ(decoder_spelling("CALL", x86).value_or(""), "call");
  EXPECT_EQ(decoder_spelling("bcc", x86).value_or(""), "");
  const std::vector<std::string> arm = {"blo", "bx", "push"};
  EXPECT_EQ(decoder_spelling("bcc", arm).value_or(""), "blo");
}

}  // namespace
