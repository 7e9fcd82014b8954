#include "host/check/mnemonic_aliases.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <utility>

namespace glimra_check {

namespace {

// x86 condition codes as objdump writes them, and as Zydis does: Zydis
// keeps one name per condition (z for e, nbe for a, nle for g, ...).
constexpr std::pair<std::string_view, std::string_view> x86_conditions[] = {
    {"e", "z"},   {"ne", "nz"}, {"a", "nbe"}, {"ae", "nb"}, {"na", "be"}, {"nae", "b"}, {"c", "b"},
    {"nc", "nb"}, {"g", "nle"}, {"ge", "nl"}, {"ng", "le"}, {"nge", "l"}, {"pe", "p"},  {"po", "np"},
};

// AT&T names that are not a size suffix away from Zydis's.
constexpr std::pair<std::string_view, std::string_view> att_names[] = {
    {"cltq", "cdqe"},    {"cqto", "cqo"},     {"cltd", "cdq"},      {"cwtl", "cwde"},    {"cbtw", "cbw"},
    {"cwtd", "cwd"},     {"movabs", "mov"},   {"movzbl", "movzx"},  {"movzbw", "movzx"}, {"movzwl", "movzx"},
    {"movzbq", "movzx"}, {"movzwq", "movzx"}, {"movsbl", "movsx"},  {"movsbw", "movsx"}, {"movswl", "movsx"},
    {"movsbq", "movsx"}, {"movswq", "movsx"}, {"movslq", "movsxd"}, {"ljmp", "jmp"},     {"lcall", "call"},
};

// Mnemonics that AT&T syntax writes with a size suffix (b, w, l, q). The
// string instructions (movs, stos, ...) and iret are left out: Zydis names
// them with their size too (movsb, stosq, iretq).
constexpr std::string_view att_sized[] = {
    "mov", "add", "sub", "cmp", "test", "and",  "or",   "xor", "push", "pop", "call",    "ret",   "jmp",
    "lea", "inc", "dec", "neg", "not",  "nop",  "imul", "mul", "idiv", "div", "shl",     "shr",   "sar",
    "sal", "rol", "ror", "adc", "sbb",  "xchg", "bt",   "bts", "btr",  "btc", "cmpxchg", "leave",
};

// Sized AT&T names that are also another decoder's own mnemonic (Thumb-2's
// movw, addw, subw): not taken for objdump's.
constexpr std::string_view decoder_names_too[] = {"movw", "addw", "subw"};

void add(std::vector<std::string>& out, std::string spelling) {
  if (std::find(out.begin(), out.end(), spelling) == out.end()) out.push_back(std::move(spelling));
}

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

void x86_aliases(std::string_view name, std::vector<std::string>& out) {
  for (std::string_view prefix : {"j", "cmov", "set"}) {
    if (name.substr(0, prefix.size()) != prefix) continue;
    std::string_view condition = name.substr(prefix.size());
    for (const auto& [objdump, zydis] : x86_conditions)
      if (condition == objdump) add(out, std::string(prefix) + std::string(zydis));
  }
  for (const auto& [att, zydis] : att_names)
    if (name == att) add(out, std::string(zydis));
  const bool own = std::find(std::begin(decoder_names_too), std::end(decoder_names_too), name) !=
                   std::end(decoder_names_too);
  if (!own && name.size() > 1 && std::string_view("bwlq").find(name.back()) != std::string_view::npos) {
    std::string_view bare = name.substr(0, name.size() - 1);
    for (std::string_view sized : att_sized)
      if (bare == sized) add(out, std::string(bare));
  }
}

void arm_aliases(std::string_view name, std::vector<std::string>& out) {
  // Thumb width suffixes: objdump writes beq.n and b.n, Capstone beq and b.
  if (ends_with(name, ".n")) add(out, std::string(name.substr(0, name.size() - 2)));
  // AArch64: b.cc and b.cs are Capstone's b.lo and b.hs.
  if (name == "b.cc") add(out, "b.lo");
  if (name == "b.cs") add(out, "b.hs");
  // ARM: a cc or cs condition suffix is Capstone's lo or hs (bcc, movcs).
  // Only after a letter, so that words that merely end so are left alone
  // where the rest is no mnemonic of a condition (the database decides).
  for (const auto& [gnu, capstone] :
       {std::pair<std::string_view, std::string_view>{"cc", "lo"}, {"cs", "hs"}})
    if (name.size() > 2 && ends_with(name, gnu) && name != "b.cc" && name != "b.cs")
      add(out, std::string(name.substr(0, name.size() - 2)) + std::string(capstone));
}

}  // namespace

std::vector<std::string> decoder_spellings(std::string_view written) {
  std::string lower(written);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::vector<std::string> out;
  x86_aliases(lower, out);
  arm_aliases(lower, out);
  if (lower != written) add(out, lower);
  return out;
}

std::optional<std::string> decoder_spelling(std::string_view written,
                                            const std::vector<std::string>& occurring) {
  std::vector<std::string> spellings = decoder_spellings(written);
  if (spellings.empty()) return std::nullopt;
  if (occurring.empty()) return spellings.front();
  for (const std::string& spelling : spellings)
    if (std::binary_search(occurring.begin(), occurring.end(), spelling)) return spelling;
  return std::nullopt;
}

}  // namespace glimra_check
