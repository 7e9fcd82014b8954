// The linear sweep over a binary's executable ranges: one instruction item
// per instruction, a data item of the instruction set's unit where the bytes
// do not decode (a byte on x86, a word on fixed-width sets),
// alignment runs of zeros and literal pools as data. The ranges are cut into
// slices that several threads decode at once; the slices are joined in
// address order, re-decoding where an instruction straddles a cut, so the
// items are exactly those one thread decoding from start to end makes. Code
// with Thumb in it is swept by one thread: its decoder carries IT-block
// conditions from one instruction to the next.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/binary/binary_image.h"
#include "host/binary/binary_progress.h"
#include "host/kernel/database.h"
#include "host/binary/decoder_instruction.h"

namespace glimra_host {

// The instruction set (or data) in force at an address: the last change at
// or before it, else the image's default.
struct ModeMap {
  std::vector<ModeChange> changes;  // ascending, one per address
  CodeMode fallback = CodeMode::X86_64;

  ModeChange at(std::uint64_t address) const;
};

ModeMap make_mode_map(const BinaryImage& image);

// Decoders by instruction set, each made when first needed. One set serves
// one thread.
class DecoderSet {
 public:
  InstructionDecoder* get(CodeMode mode, std::string& error);

 private:
  static constexpr std::size_t mode_count = static_cast<std::size_t>(CodeMode::Mips64Le) + 1;
  std::array<std::unique_ptr<InstructionDecoder>, mode_count> decoders_;
};

class BranchRecorder;

struct SweepSettings {
  unsigned threads = 0;           // 0: one per core
  std::uint64_t slice_bytes = 0;  // bytes of code a thread decodes at a time; 0: a default
  bool memo = true;               // reuse decoders' answers for bytes met before (DecodeMemo)
};

// Sweeps the executable ranges of `image` (sorted and disjoint) into db's
// items, in address order; for every other range calls `other_range` at its
// place in that order. A decode never runs over a function start (`syncs`,
// ascending) or a change of instruction set: the sweep starts anew there, as
// a disassembler does at a symbol. Fails with `error` set when a decoder
// cannot be set up. `branches`, when given, records the direct branches of
// the code items made.
bool sweep_ranges(const BinaryImage& image, const ModeMap& modes, const std::vector<std::uint64_t>& syncs,
                  const SweepSettings& settings, const std::function<void(const ImageRange&)>& other_range,
                  DatabaseBuilder& builder, Database& db, LoadProgress& progress, std::string& error,
                  BranchRecorder* branches = nullptr);

}  // namespace glimra_host
