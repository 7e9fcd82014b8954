#include "host/binary/decoder_capstone.h"

#include <capstone/capstone.h>

#include <algorithm>

namespace glimra_host {
namespace {

class CapstoneInstructionDecoder : public InstructionDecoder {
 public:
  ~CapstoneInstructionDecoder() override {
    if (instruction_ != nullptr) cs_free(instruction_, 1);
    if (open_) cs_close(&handle_);
  }

  bool init(cs_arch arch, int mode) {
    mips_ = arch == CS_ARCH_MIPS;
    thumb_ = arch == CS_ARCH_ARM && (mode & CS_MODE_THUMB) != 0;
    aarch64_ = arch == CS_ARCH_ARM64;
    if (cs_open(arch, static_cast<cs_mode>(mode), &handle_) != CS_ERR_OK) return false;
    open_ = true;
    instruction_ = cs_malloc(handle_);
    return instruction_ != nullptr;
  }

  const DecodedInstruction& decode(const std::uint8_t* bytes, std::size_t size,
                                   std::uint64_t address) override {
    decoded_ = DecodedInstruction{};
    if (!step(bytes, size, address)) {
      decoded_.undecoded_size = std::min(size, undecoded_unit(bytes, size));
      return decoded_;
    }
    decoded_.length = instruction_->size;
    decoded_.mnemonic = instruction_->mnemonic;
    decoded_.delay_slot_follows = has_delay_slot();
    return decoded_;
  }

  // An AArch64 instruction is one word, and its mnemonic depends on that
  // word alone. A Thumb instruction's depends on the IT block before it, and
  // MIPS has delay slots; ARM code, which Thumb code is mixed with, is not
  // claimed either.
  bool answers_from_bytes_alone() const override { return aarch64_; }

  // Capstone prints pc-relative targets as addresses, and which operands
  // those are is the instruction set's own business: the texts are taken as
  // depending on the address.
  std::size_t operands(const std::uint8_t* bytes, std::size_t size, std::uint64_t address,
                       std::vector<std::string>& out) override {
    out.clear();
    if (step(bytes, size, address)) split_operand_text(instruction_->op_str, out);
    return 0;
  }

 private:
  // Whether the instruction last decoded has a branch delay slot: MIPS
  // jumps (j, jal, jr, jalr) and branches (b, beq, bal, bc1t, ...); break
  // and bitswap only share the first letter.
  bool has_delay_slot() const {
    if (!mips_) return false;
    const char* m = instruction_->mnemonic;
    if (m[0] == 'j') return true;
    if (m[0] != 'b') return false;
    std::string_view name(m);
    return name != "break" && name != "bitswap";
  }

  // The bytes a word that does not decode takes: ARM, AArch64 and MIPS
  // instructions are all one word. A Thumb instruction is a halfword, or two
  // where the first halfword's top five bits are 11101, 11110 or 11111:
  // those name a 32-bit encoding even where Capstone knows no instruction
  // of it, so the next instruction starts two halfwords on (as binutils
  // lists such words, as one .inst.w).
  std::size_t undecoded_unit(const std::uint8_t* bytes, std::size_t size) const {
    if (!thumb_) return 4;
    if (size < 2) return 2;
    const unsigned top = bytes[1] >> 3;  // little-endian: the high byte of the first halfword
    return top >= 0x1D ? 4 : 2;
  }

  bool step(const std::uint8_t* bytes, std::size_t size, std::uint64_t address) {
    const std::uint8_t* code = bytes;
    std::size_t left = size;
    std::uint64_t at = address;
    return cs_disasm_iter(handle_, &code, &left, &at, instruction_);
  }

  csh handle_ = 0;
  bool open_ = false;
  bool mips_ = false;
  bool thumb_ = false;
  bool aarch64_ = false;
  cs_insn* instruction_ = nullptr;
  DecodedInstruction decoded_;
};

}  // namespace

std::unique_ptr<InstructionDecoder> make_capstone_decoder(CodeMode mode, std::string& error) {
  cs_arch arch = CS_ARCH_ARM;
  int flags = 0;
  switch (mode) {
    case CodeMode::Arm:
      arch = CS_ARCH_ARM;
      flags = CS_MODE_ARM;
      break;
    case CodeMode::Thumb:
      arch = CS_ARCH_ARM;
      flags = CS_MODE_THUMB;
      break;
    case CodeMode::AArch64:
      arch = CS_ARCH_ARM64;
      flags = CS_MODE_ARM;
      break;
    case CodeMode::Mips32Be:
      arch = CS_ARCH_MIPS;
      flags = CS_MODE_MIPS32 | CS_MODE_BIG_ENDIAN;
      break;
    case CodeMode::Mips32Le:
      arch = CS_ARCH_MIPS;
      flags = CS_MODE_MIPS32 | CS_MODE_LITTLE_ENDIAN;
      break;
    case CodeMode::Mips64Be:
      arch = CS_ARCH_MIPS;
      flags = CS_MODE_MIPS64 | CS_MODE_BIG_ENDIAN;
      break;
    case CodeMode::Mips64Le:
      arch = CS_ARCH_MIPS;
      flags = CS_MODE_MIPS64 | CS_MODE_LITTLE_ENDIAN;
      break;
    default: error = "no Capstone decoder for this instruction set"; return nullptr;
  }
  auto decoder = std::make_unique<CapstoneInstructionDecoder>();
  if (!decoder->init(arch, flags)) {
    error = "the decoder (Capstone) could not be set up";
    return nullptr;
  }
  return decoder;
}

}  // namespace glimra_host
