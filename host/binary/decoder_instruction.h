// One instruction decoder per instruction set: Zydis for x86 and x86-64,
// Capstone for ARM, Thumb, AArch64 and MIPS. The sweep asks only for
// lengths and mnemonics; operand texts are made when the host is asked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/binary/binary_image.h"

namespace glimra_host {

// What a decoder found in one instruction.
struct DecodedInstruction {
  std::size_t length = 0;  // 0: the bytes do not decode
  // Where length is 0: how many bytes the data item that stands for them
  // takes, the instruction set's unit (one byte on x86, a word on
  // fixed-width sets), so that the sweep keeps step with the instructions
  // after it. Never more than the bytes the decoder was given.
  std::size_t undecoded_size = 1;
  // The decoder's lower-case mnemonic, with prefixes such as "rep" or
  // "lock" as the decoder prints them.
  std::string_view mnemonic;
  // A number below mnemonic_key_count that stands for the mnemonic text: one
  // decoder gives the same key for the same text only, so a caller may look
  // the text up by the key instead of hashing it. no_mnemonic_key where the
  // decoder has none for it.
  std::uint32_t key = 0xFFFFFFFFu;
  // A branch delay slot follows (MIPS jumps and branches): the slot's
  // instruction is always decoded, even when it is zero.
  bool delay_slot_follows = false;
};

class InstructionDecoder {
 public:
  static constexpr std::uint32_t mnemonic_key_count = 2048;
  static constexpr std::uint32_t no_mnemonic_key = 0xFFFFFFFFu;

  virtual ~InstructionDecoder() = default;
  // Decodes the instruction at `bytes` (no more than `size` bytes are read)
  // that lies at `address`. The answer stays valid until the next call.
  // One call gives all the sweep needs of an instruction, since it makes
  // one at every instruction of a program.
  virtual const DecodedInstruction& decode(const std::uint8_t* bytes, std::size_t size,
                                           std::uint64_t address) = 0;
  // The operand texts of the same instruction, as the decoder prints them
  // (Intel syntax on x86), one per operand, into `out`; none when the bytes
  // do not decode. Returns the instruction's length where its texts do not
  // depend on `address` (no operand is relative to it), else 0: the same
  // bytes in the same instruction set then give the same texts wherever
  // they lie.
  virtual std::size_t operands(const std::uint8_t* bytes, std::size_t size, std::uint64_t address,
                               std::vector<std::string>& out) = 0;
  // Whether decode()'s answer depends on the instruction's own bytes alone:
  // not on its address, the instructions decoded before it, or the bytes
  // after it; and no delay slot follows any instruction. The sweep may then
  // reuse an answer for the same bytes.
  virtual bool answers_from_bytes_alone() const { return false; }
};

// A decoder for `mode`, or nullptr with `error` set when the library refuses.
std::unique_ptr<InstructionDecoder> make_decoder(CodeMode mode, std::string& error);

// Splits an instruction's operand text at the commas that stand outside
// [], () and {}, each part trimmed of blanks, into `parts` (whose strings
// are reused); empty text gives no operand.
void split_operand_text(std::string_view text, std::vector<std::string>& parts);

}  // namespace glimra_host
