#include "host/binary/raw_image.h"

namespace glimra_host {

bool raw_arch_mode(const std::string& arch, CodeMode& mode, unsigned& bits) {
  struct Known {
    const char* name;
    CodeMode mode;
    unsigned bits;
  };
  static const Known known[] = {
      {"x86", CodeMode::X86_32, 32},      {"x86-64", CodeMode::X86_64, 64},
      {"arm", CodeMode::Arm, 32},         {"thumb", CodeMode::Thumb, 32},
      {"aarch64", CodeMode::AArch64, 64}, {"mips", CodeMode::Mips32Be, 32},
      {"mipsel", CodeMode::Mips32Le, 32},
  };
  for (const Known& k : known) {
    if (arch == k.name) {
      mode = k.mode;
      bits = k.bits;
      return true;
    }
  }
  return false;
}

bool make_raw_image(const std::string& arch, std::uint64_t base, BinaryImage& image, std::string& error) {
  if (!raw_arch_mode(arch, image.mode, image.bits)) {
    error = "unknown architecture '" + arch +
            "' for --raw (expected x86, x86-64, arm, thumb, aarch64, mips or mipsel)";
    return false;
  }
  const std::uint64_t size = image.file->size();
  if (size == 0) {
    error = "empty file: nothing to load at " + hex(base);
    return false;
  }
  const std::uint64_t limit = image.bits == 64 ? ~std::uint64_t{0} : 0xFFFFFFFFull;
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
