/*
 * Turns a whole file into one executable range at a chosen base. make_raw_image first has
 * raw_arch_mode look up the name and fill in mode and bits, because the address check that follows
 * depends on that width. The image gets its range only once the checks have passed.
 */
#include "host/binary/raw_image.h"

#include "host/binary/raw_architectures.h"

namespace glimra_host {

namespace {

CodeMode code_mode(RawArchitecture architecture) {
  switch (architecture) {
    case RawArchitecture::X86: return CodeMode::X86_32;
    case RawArchitecture::X86_64: return CodeMode::X86_64;
    case RawArchitecture::Arm: return CodeMode::Arm;
    case RawArchitecture::Thumb: return CodeMode::Thumb;
    case RawArchitecture::AArch64: return CodeMode::AArch64;
    case RawArchitecture::Mips: return CodeMode::Mips32Be;
    case RawArchitecture::Mipsel: return CodeMode::Mips32Le;
  }
  return CodeMode::X86_64;
}

}  // namespace

// An unknown name leaves `mode` and `bits` as they were.
bool raw_arch_mode(const std::string& arch, CodeMode& mode, unsigned& bits) {
  auto known = raw_architecture_named(arch);
  if (!known) return false;
  mode = code_mode(known->architecture);
  bits = known->bits;
  return true;
}

bool make_raw_image(const std::string& arch, std::uint64_t base, BinaryImage& image, std::string& error) {
  if (!raw_arch_mode(arch, image.mode, image.bits)) {
    error = "unknown architecture '" + arch + "' for --raw (expected " + raw_architecture_list(", ", " or ") +
            ")";
    return false;
  }
  const std::uint64_t size = image.file->size();
  if (size == 0) {
    error = "empty file: nothing to load at " + hex(base);
    return false;
  }
  const std::uint64_t limit = image.bits == 64 ? ~std::uint64_t{0} : 0xFFFFFFFFull;
  // Subtracting avoids the overflow that base + size could have. The end address itself must fit:
  // with 32 bits and base 0xFFFFF000, 0xFFF bytes pass and 0x1000 are refused.
  if (base > limit || size > limit - base) {
    error = hex(size) + " bytes at base " + hex(base) + " do not fit " + std::to_string(image.bits) +
            "-bit addresses";
    return false;
  }
  ImageRange range;
  range.name = "raw";
  range.address = base;
  range.size = size;
  range.file_offset = 0;
  range.file_size = size;
  range.executable = true;
  image.ranges.push_back(range);
  image.entry = base;
  image.raw = true;
  return true;
}

}  // namespace glimra_host
