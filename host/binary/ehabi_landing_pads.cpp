#include "host/binary/ehabi_landing_pads.h"

#include "host/binary/binary_bytes.h"

namespace glimra_host {
namespace {

constexpr std::uint8_t omit = 0xFF;

std::uint64_t prel31(std::uint64_t at, std::uint32_t word) {
  const std::int64_t offset = static_cast<std::int32_t>(word << 1) >> 1;
  return (at + static_cast<std::uint64_t>(offset)) & 0xFFFFFFFFu;
}

// A call-site field: absolute or uleb128 offsets (pc-relative forms do not
// occur in call-site tables). False for encodings not read here.
bool read_field(ByteCursor& c, std::uint8_t encoding, std::uint64_t& value) {
  switch (encoding & 0x0F) {
    case 0x01: value = c.uleb(); return true;
    case 0x02: value = c.u16(); return true;
    case 0x03: value = c.u32(); return true;
    case 0x00:
    case 0x0B: value = c.u32(); return true;
    case 0x09: value = static_cast<std::uint64_t>(c.sleb()); return true;
    default: return false;
  }
}

// The pads of one function's language-specific data at `lsda`.
void read_lsda(const ImageReader& read, std::uint64_t lsda, std::uint64_t function,
               std::vector<std::uint64_t>& out) {
  const std::uint8_t* bytes = nullptr;
  const std::uint64_t window = read(lsda, bytes);
  if (window == 0) return;
  ByteCursor c(bytes, window, false);
  const std::uint8_t lpstart_encoding = c.u8();
  if (lpstart_encoding != omit) return;  // a pad base other than the function: not produced by compilers
  const std::uint8_t ttype_encoding = c.u8();
  if (ttype_encoding != omit) c.uleb();
  const std::uint8_t site_encoding = c.u8();
  const std::uint64_t table_length = c.uleb();
  if (c.failed() || table_length > c.remaining()) return;
  const std::uint64_t table_end = c.position() + table_length;
  while (c.position() < table_end && !c.failed()) {
    std::uint64_t start = 0, length = 0, pad = 0;
    if (!read_field(c, site_encoding, start) || !read_field(c, site_encoding, length) ||
        !read_field(c, site_encoding, pad))
      return;
    c.uleb();  // action
    if (c.failed()) return;
    if (pad != 0) out.push_back((function + pad) & 0xFFFFFFFFu);
  }
}

}  // namespace

void read_ehabi_landing_pads(const std::uint8_t* index, std::uint64_t size, std::uint64_t address,
                             const ImageReader& read, std::vector<std::uint64_t>& out) {
  for (std::uint64_t at = 0; at + 8 <= size; at += 8) {
    const std::uint32_t first = static_cast<std::uint32_t>(load_uint(index + at, 4, false));
    const std::uint32_t second = static_cast<std::uint32_t>(load_uint(index + at + 4, 4, false));
    // 1: cannot unwind; bit 31: the unwind opcodes are inline.
    if (second == 1 || (second & 0x80000000u)) continue;
    const std::uint64_t function = prel31(address + at, first) & ~std::uint64_t{1};
    const std::uint64_t entry = prel31(address + at + 4, second);
    const std::uint8_t* e = nullptr;
    if (read(entry, e) < 8) continue;
    const std::uint32_t w0 = static_cast<std::uint32_t>(load_uint(e, 4, false));
    std::uint64_t lsda = 0;
    if (w0 & 0x80000000u) {
      // A compact model: only its long forms (1 and 2) name a count of
      // further opcode words; no language data follows any of them in
      // what GCC emits.
      continue;
    }
    // A personality routine, then the opcode words (a count in the top
    // byte of the first), then the language data.
    const std::uint32_t w1 = static_cast<std::uint32_t>(load_uint(e + 4, 4, false));
    lsda = entry + 8 + std::uint64_t{w1 >> 24} * 4;
    read_lsda(read, lsda, function, out);
  }
}

}  // namespace glimra_host
