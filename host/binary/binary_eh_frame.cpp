/*
 * Walks the entries of an .eh_frame section front to back and turns each frame description entry
 * it can read into a [start, end) function range. Common information entries are kept in a map by
 * their offset in the section, so that later entries find the pointer encoding they were written
 * with; one must therefore come before the entries that refer to it. Damaged structure ends the
 * walk with an error, while an entry in a form the code cannot read is passed over.
 */
#include "host/binary/binary_eh_frame.h"

#include <unordered_map>

#include "host/binary/binary_bytes.h"

namespace glimra_host {
namespace {

constexpr std::uint8_t pe_omit = 0xFF;

// What the frame description entries need from their common one. When `usable` is false they are
// skipped without an error.
struct Cie {
  std::uint8_t fde_encoding = 0;  // DW_EH_PE_absptr
  bool usable = true;
};

// Reads a pointer in DWARF's exception-header encoding. `field_address` is
// where the field lies in memory (for pc-relative values). Returns false for
// encodings that need outside information; the cursor still moves past it.
bool read_encoded(ByteCursor& cursor, std::uint8_t encoding, unsigned address_bytes,
                  std::uint64_t field_address, std::uint64_t& value) {
  std::uint64_t raw = 0;
  switch (encoding & 0x0F) {
    case 0x00: raw = cursor.uint(address_bytes); break;
    case 0x01: raw = cursor.uleb(); break;
    case 0x02: raw = cursor.u16(); break;
    case 0x03: raw = cursor.u32(); break;
    case 0x04: raw = cursor.u64(); break;
    case 0x09: raw = static_cast<std::uint64_t>(cursor.sleb()); break;
    case 0x0A: raw = static_cast<std::uint64_t>(static_cast<std::int16_t>(cursor.u16())); break;
    case 0x0B: raw = static_cast<std::uint64_t>(static_cast<std::int32_t>(cursor.u32())); break;
    case 0x0C: raw = cursor.u64(); break;
    default: return false;
  }
  // Only absolute and pc-relative values can be worked out here. The sums wrap: encoding 0x1B with
  // raw bytes 0xFFFFF000 in a field at 0x2000 sign-extends to -0x1000 and gives 0x1000.
  switch (encoding & 0x70) {
    case 0x00: value = raw; break;
    case 0x10: value = field_address + raw; break;
    default: return false;
  }
  if (encoding & 0x80) return false;  // indirect: the value is in memory elsewhere
  // Drops the carry and sign bits above a 32-bit address.
  if (address_bytes == 4) value &= 0xFFFFFFFFu;
  return true;
}

// Looks at the low four bits alone, which decide how many bytes a value takes. pe_omit fails too
// (format 0x0F), so callers test for it separately.
bool valid_encoding(std::uint8_t encoding) {
  std::uint8_t format = encoding & 0x0F;
  return format <= 0x04 || (format >= 0x09 && format <= 0x0C);
}

}  // namespace

// Appends to `out` in section order, without sorting. On failure the ranges found before the bad
// entry stay there.
bool read_eh_frame(const EhFrameSection& section, std::vector<UnwindFunction>& out, std::string& error) {
  const bool big = section.big_endian;
  const unsigned width = section.address_bytes;
  std::unordered_map<std::uint64_t, Cie> cies;
  auto fail = [&](std::uint64_t at, const std::string& what) {
    error = "corrupt .eh_frame: entry at file offset " + hex(section.file_offset + at) + " " + what;
    return false;
  };

  ByteCursor cursor(section.data, section.size, big);
  while (cursor.remaining() >= 4) {
    const std::uint64_t entry_at = cursor.position();
    std::uint64_t length = cursor.u32();
    if (length == 0) break;  // terminator
    bool dwarf64 = false;
    if (length == 0xFFFFFFFFu) {
      length = cursor.u64();
      dwarf64 = true;
      if (cursor.failed()) return fail(entry_at, "is cut short by the end of the section");
    }
    const std::uint64_t body_at = cursor.position();
    if (length > cursor.remaining())
      return fail(entry_at, "has length " + hex(length) + " that runs past the end of the section");
    const std::uint64_t next_at = body_at + length;
    // Ends at this entry's end, so a read cannot stray into the next one, yet positions stay
    // offsets in the whole section.
    ByteCursor body(section.data, next_at, big);
    body.seek(body_at);
    const std::uint64_t id_at = body.position();
    const std::uint64_t id = dwarf64 ? body.u64() : body.u32();
    if (body.failed()) return fail(entry_at, "is too short for its header");

    if (id == 0) {
      // A common information entry: keep the encoding of its FDEs' pointers.
      Cie cie;
      std::uint8_t version = body.u8();
      std::string augmentation = body.c_string();
      if (version != 1 && version != 3 && version != 4) cie.usable = false;
      if (cie.usable && version == 4) body.skip(2);  // address size, segment size
      if (cie.usable && augmentation.find("eh") != std::string::npos) body.skip(width);
      if (cie.usable) {
        body.uleb();  // code alignment
        body.sleb();  // data alignment
        if (version == 1) body.u8();
        else body.uleb();  // return address register
      }
      if (cie.usable && !augmentation.empty() && augmentation[0] == 'z') {
        std::uint64_t data_length = body.uleb();
        std::uint64_t data_end = body.position() + data_length;
        if (!body.failed() && data_length <= body.remaining()) {
          // The letters give the order of the data fields, so each field must be consumed to reach
          // the next: with "zPLR", 'R' is read only after the personality pointer and the 'L'
          // byte.
          for (std::size_t i = 1; i < augmentation.size() && !body.failed(); ++i) {
            char c = augmentation[i];
            if (c == 'R') {
              cie.fde_encoding = body.u8();
            } else if (c == 'L') {
              body.u8();
            } else if (c == 'P') {
              std::uint8_t encoding = body.u8();
              if (!valid_encoding(encoding)) break;
              std::uint64_t ignored = 0;
              // Called just to move past the pointer; the result does not matter, as an indirect
              // one returns false after its bytes are read.
              read_encoded(body, encoding, width, 0, ignored);
            } else {
              break;  // 'S', 'B' and unknown letters carry nothing we need
            }
          }
          (void)data_end;
        } else {
          cie.usable = false;
        }
      } else if (!augmentation.empty()) {
        cie.usable = false;  // without 'z' an unknown augmentation cannot be stepped over
      }
      if (body.failed()) return fail(entry_at, "has a common information entry cut short");
      if (!valid_encoding(cie.fde_encoding) && cie.fde_encoding != pe_omit) cie.usable = false;
      // Unusable entries are stored too, otherwise those that refer to them would be reported as
      // corrupt.
      cies[entry_at] = cie;
    } else {
      // A frame description entry: the id is the distance back to its CIE.
      if (id > id_at) return fail(entry_at, "points before the start of the section");
      // The distance counts from the id field, not from the entry: an id of 0x1C at offset 0x1C
      // leads to offset 0.
      const std::uint64_t cie_at = id_at - id;
      auto found = cies.find(cie_at);
      if (found == cies.end())
        return fail(entry_at, "points to " + hex(section.file_offset + cie_at) +
                                  ", where no common information entry starts");
      const Cie& cie = found->second;
      if (!cie.usable || cie.fde_encoding == pe_omit) {
        cursor.seek(next_at);
        continue;
      }
      std::uint64_t start = 0;
      std::uint64_t range = 0;
      const std::uint64_t start_field = section.address + body.position();
      bool known = read_encoded(body, cie.fde_encoding, width, start_field, start);
      // The range is an absolute quantity in the same format.
      bool known_range = read_encoded(body, cie.fde_encoding & 0x0F, width, 0, range);
      if (body.failed()) return fail(entry_at, "has a frame description entry cut short");
      if (known && known_range && range > 0) {
        std::uint64_t limit = width == 4 ? 0xFFFFFFFFull : ~std::uint64_t{0};
        // Compares before adding so that the end cannot wrap: with 32-bit addresses, start
        // 0xFFFFFFF0 and range 0x20 give end 0xFFFFFFFF.
        std::uint64_t end = range > limit - start ? limit : start + range;
        out.push_back(UnwindFunction{start, end});
      }
    }
    // Steps over whatever the entry holds beyond the fields read, such as call frame instructions
    // and padding.
    cursor.seek(next_at);
  }
  return true;
}

}  // namespace glimra_host
