// Reading function ranges from call-frame information, and refusing broken
// tables with the offset of the bad entry.
#include <gtest/gtest.h>

#include "host/binary/binary_eh_frame.h"

namespace {

using glimra_host::UnwindFunction;

void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A CIE with augmentation "zR" (FDE pointers pc-relative signed 4-byte) at
// offset 0, then one FDE per range, then a terminator.
std::string frame_section(std::uint64_t section_address,
                          const std::vector<std::pair<std::uint64_t, std::uint32_t>>& fdes) {
  std::string s;
  std::string cie;
  put32(cie, 0);  // CIE id
  cie += std::string("\x01zR\0", 4);
  cie += std::string("\x01\x78\x10\x01\x1b", 5);  // code/data align, ra, aug length, encoding
  while ((cie.size() + 4) % 4 != 0) cie.push_back('\0');
  put32(s, static_cast<std::uint32_t>(cie.size()));
  s += cie;
  for (auto [start, length] : fdes) {
    std::string fde;
    put32(fde, static_cast<std::uint32_t>(s.size() + 4));  // back to the CIE at 0
    std::uint64_t field = section_address + s.size() + 8;
    put32(fde, static_cast<std::uint32_t>(start - field));
    put32(fde, length);
    fde.push_back('\0');  // augmentation data length
    while ((fde.size() + 4) % 4 != 0) fde.push_back('\0');
    put32(s, static_cast<std::uint32_t>(fde.size()));
    s += fde;
  }
  put32(s, 0);
  return s;
}

bool read(const std::string& bytes, std::uint64_t address, std::vector<UnwindFunction>& out,
          std::string& error) {
  glimra_host::EhFrameSection section;
  section.data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  section.size = bytes.size();
  section.address = address;
  section.file_offset = 0x2000;
  section.address_bytes = 8;
  return glimra_host::read_eh_frame(section, out, error);
}

TEST(EhFrame, GivesOneRangePerFrameDescription) {
  std::string bytes = frame_section(0x5000, {{0x1100, 0x40}, {0x1200, 0x18}});
  std::vector<UnwindFunction> out;
  std::string error;
  ASSERT_TRUE(read(bytes, 0x5000, out, error)) << error;
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].start, 0x1100u);
  EXPECT_EQ(out[0].end, 0x1140u);
  EXPECT_EQ(out[1].start, 0x1200u);
  EXPECT_EQ(out[1].end, 0x1218u);
}

TEST(EhFrame, RefusesBrokenEntriesNamingTheirOffset) {
  // The CIE takes bytes [0, 20) of the section (file offset 0x2000), the FDE
  // [20, 40), whose CIE pointer sits at section offset 24.
  const std::string good = frame_section(0x5000, {{0x1100, 0x40}});
  auto patched = [&](std::size_t at, std::uint32_t value) {
    std::string bytes = good;
    std::string word;
    put32(word, value);
    bytes.replace(at, 4, word);
    return bytes;
  };
  struct Broken {
    std::string bytes;
    std::string message;
  };
  const std::vector<Broken> cases = {
      {patched(0, 0xFFFFFFF0),
       "corrupt .eh_frame: entry at file offset 0x2000 has length 0xfffffff0 that runs past "
       "the end of the section"},
      {patched(24, 8),
       "corrupt .eh_frame: entry at file offset 0x2014 points to 0x2010, where no common "
       "information entry starts"},
      {patched(24, 100),
       "corrupt .eh_frame: entry at file offset 0x2014 points before the start of the section"},
      {good.substr(0, 30),
       "corrupt .eh_frame: entry at file offset 0x2014 has length 0x10 that runs past the end "
       "of the section"},
  };
  for (const Broken& c : cases) {
    std::vector<UnwindFunction> out;
    std::string error;
    EXPECT_FALSE(read(c.bytes, 0x5000, out, error)) << c.message;
    EXPECT_EQ(error, c.message);
  }
}

TEST(EhFrame, PassesOverEntriesItCannotPlace) {
  // A CIE whose augmentation it does not know (and no 'z' to step over it)
  // makes its FDEs unusable, but not the table corrupt.
  std::string bytes = frame_section(0x5000, {{0x1100, 0x40}});
  bytes[9] = 'Q';  // "zR" becomes "QR"
  std::vector<UnwindFunction> out;
  std::string error;
  ASSERT_TRUE(read(bytes, 0x5000, out, error)) << error;
  EXPECT_TRUE(out.empty());
}

}  // namespace
