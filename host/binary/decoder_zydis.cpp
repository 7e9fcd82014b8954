#include "host/binary/decoder_zydis.h"

#include <Zydis/Zydis.h>

#include <array>
#include <cstring>

namespace glimra_host {
namespace {

class ZydisInstructionDecoder : public InstructionDecoder {
 public:
  bool init(bool long_mode) {
    return ZYAN_SUCCESS(ZydisDecoderInit(
               &decoder_, long_mode ? ZYDIS_MACHINE_MODE_LONG_64 : ZYDIS_MACHINE_MODE_LEGACY_32,
               long_mode ? ZYDIS_STACK_WIDTH_64 : ZYDIS_STACK_WIDTH_32)) &&
           ZYAN_SUCCESS(ZydisFormatterInit(&formatter_, ZYDIS_FORMATTER_STYLE_INTEL));
  }

  const DecodedInstruction& decode(const std::uint8_t* bytes, std::size_t size, std::uint64_t) override {
    ZydisDecodedInstruction instruction;
    if (!ZYAN_SUCCESS(ZydisDecoderDecodeInstruction(&decoder_, nullptr, bytes, size, &instruction))) {
      decoded_ = DecodedInstruction{};
      return decoded_;
    }
    decoded_.length = instruction.length;
    // Without prefixes the text is the mnemonic's own, so its number serves.
    if (prefixed(instruction)) {
      decoded_.mnemonic = mnemonic_text(instruction);
      decoded_.key = no_mnemonic_key;
    } else {
      decoded_.mnemonic = name(instruction.mnemonic);
      decoded_.key = static_cast<std::uint32_t>(instruction.mnemonic);
    }
    return decoded_;
  }

  // Zydis reads an instruction's bytes front to back, none past its end, and
  // keeps nothing from one call to the next.
  bool answers_from_bytes_alone() const override { return true; }

  std::size_t operands(const std::uint8_t* bytes, std::size_t size, std::uint64_t address,
                       std::vector<std::string>& out) override {
    out.clear();
    ZydisDecodedInstruction instruction;
    ZydisDecodedOperand operands[ZYDIS_MAX_OPERAND_COUNT];
    if (!ZYAN_SUCCESS(ZydisDecoderDecodeFull(&decoder_, bytes, size, &instruction, operands))) return 0;
    char text[256];
    if (!ZYAN_SUCCESS(ZydisFormatterFormatInstruction(&formatter_, &instruction, operands,
                                                      instruction.operand_count_visible, text, sizeof text,
                                                      address, nullptr)))
      return 0;
    // The formatted line starts with the same prefixes and mnemonic that
    // decode() gives; the rest is the operand list.
    std::string_view line(text);
    std::string_view head = mnemonic_text(instruction);
    if (line.substr(0, head.size()) == head) line.remove_prefix(head.size());
    split_operand_text(line, out);
    return relative(instruction, operands) ? 0 : instruction.length;
  }

 private:
  static_assert(ZYDIS_MNEMONIC_MAX_VALUE < mnemonic_key_count);

  // Whether an operand is relative to the instruction's address: a branch
  // target or a memory operand based on the instruction pointer, both
  // printed as the address they come to.
  static bool relative(const ZydisDecodedInstruction& instruction, const ZydisDecodedOperand* operands) {
    if (instruction.attributes & ZYDIS_ATTRIB_IS_RELATIVE) return true;
    for (std::size_t i = 0; i < instruction.operand_count; ++i) {
      const ZydisDecodedOperand& op = operands[i];
      if (op.type == ZYDIS_OPERAND_TYPE_IMMEDIATE && op.imm.is_relative) return true;
      if (op.type == ZYDIS_OPERAND_TYPE_MEMORY &&
          (op.mem.base == ZYDIS_REGISTER_RIP || op.mem.base == ZYDIS_REGISTER_EIP ||
           op.mem.base == ZYDIS_REGISTER_IP))
        return true;
    }
    return false;
  }

  // Whether a prefix is printed before the mnemonic.
  static bool prefixed(const ZydisDecodedInstruction& instruction) {
    constexpr ZydisInstructionAttributes any_prefix =
        ZYDIS_ATTRIB_HAS_XACQUIRE | ZYDIS_ATTRIB_HAS_XRELEASE | ZYDIS_ATTRIB_HAS_LOCK | ZYDIS_ATTRIB_HAS_BND |
        ZYDIS_ATTRIB_HAS_NOTRACK | ZYDIS_ATTRIB_HAS_REP | ZYDIS_ATTRIB_HAS_REPE | ZYDIS_ATTRIB_HAS_REPNE;
    return (instruction.attributes & any_prefix) != 0;
  }

  // A mnemonic's own text; its length is taken once, not at every
  // instruction.
  std::string_view name(ZydisMnemonic mnemonic) {
    std::string_view& text = names_[mnemonic];
    if (text.data() == nullptr) [[unlikely]] {
      const char* found = ZydisMnemonicGetString(mnemonic);
      text = found != nullptr ? std::string_view(found) : std::string_view("");
    }
    return text;
  }

  // The prefixes in the order Zydis's Intel formatter prints them, then the
  // mnemonic.
  std::string_view mnemonic_text(const ZydisDecodedInstruction& instruction) {
    const ZydisInstructionAttributes a = instruction.attributes;
    const std::string_view name_text = name(instruction.mnemonic);
    if (!prefixed(instruction)) return name_text;
    const char* own = name_text.data();
    std::size_t length = 0;
    auto put = [&](const char* text) {
      std::size_t n = std::strlen(text);
      if (length + n < sizeof buffer_) {
        std::memcpy(buffer_ + length, text, n);
        length += n;
      }
    };
    if (a & ZYDIS_ATTRIB_HAS_XACQUIRE) put("xacquire ");
    if (a & ZYDIS_ATTRIB_HAS_XRELEASE) put("xrelease ");
    if (a & ZYDIS_ATTRIB_HAS_LOCK) put("lock ");
    if (a & ZYDIS_ATTRIB_HAS_BND) put("bnd ");
    if (a & ZYDIS_ATTRIB_HAS_NOTRACK) put("notrack ");
    if (a & ZYDIS_ATTRIB_HAS_REP) put("rep ");
    if (a & ZYDIS_ATTRIB_HAS_REPE) put("repe ");
    if (a & ZYDIS_ATTRIB_HAS_REPNE) put("repne ");
    put(own);
    return std::string_view(buffer_, length);
  }

  ZydisDecoder decoder_{};
  ZydisFormatter formatter_{};
  DecodedInstruction decoded_;
  std::array<std::string_view, mnemonic_key_count> names_{};
  char buffer_[96] = {};
};

}  // namespace

std::unique_ptr<InstructionDecoder> make_zydis_decoder(bool long_mode, std::string& error) {
  auto decoder = std::make_unique<ZydisInstructionDecoder>();
  if (!decoder->init(long_mode)) {
    error = "the x86 decoder (Zydis) could not be set up";
    return nullptr;
  }
  return decoder;
}

}  // namespace glimra_host
