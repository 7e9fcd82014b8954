// The host calls at their boundaries, through the very entry points a
// plug-in links against: built once per kernel (address width and interface
// level, from GLIMRA_EA64 and GLIMRA_IDA_LEVEL).
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/kernel/kernel.h"
#include "host/listing/listing_reader.h"
#include "sdk/host_entry_points.h"

namespace {

using glimra_host::Database;
using glimra_host::host_session;
using glimra_host::open_session;

// Items with a gap between 0x1010 and 0x1020, one item just below the top of
// the 32-bit space, operands that hold tag bytes and a NUL byte, and an
// instruction with more operands than the decoded record has slots.
const std::string fixture_body = std::string(
                                     "inf 0x1000 0xfffffff8\n"
                                     "entry 0x1004\n"
                                     "func 0x1000 0x1010 main\n"
                                     "code 0x1000 4 mov eax, [ebx+4]\n"
                                     "code 0x1004 2 \"x\\x00y\" a\x01"
                                     "b, c\x02\x03"
                                     "d, e") +
                                 std::string(1, '\0') + "f\n" +
                                 "data 0x1008 8 \"dd 0\"\n"
                                 "code 0x1020 1 nop\n"
                                 "code 0x1021 9 wide a, b, c, d, e, f, g, h, i\n"
                                 "code 0xfffffff0 4 top\n";

// Puts the address width in front of the shared body and parses the whole as a listing. A parse
// failure is recorded with EXPECT and not ASSERT, because ASSERT returns without a value and this
// function has to return a database; the test then goes on with whatever was read.
Database fixture(unsigned bits) {
  Database db;
  glimra_host::ListingError error;
  std::string text = "bits " + std::to_string(bits) + "\n" + fixture_body;
  EXPECT_TRUE(glimra_host::read_listing(text, db, error)) << error.line << ": " << error.message;
  return db;
}

using Ea = ea_t;
constexpr int level = GLIMRA_IDA_LEVEL;

class KernelCalls : public ::testing::Test {
 protected:
  // The width follows from the address type the kernel was built with: a 4-byte Ea gives 32, an
  // 8-byte one 64.
  static constexpr unsigned bits = sizeof(Ea) * 8;
  // All ones in the width of Ea, so 0xffffffff when it has 32 bits. The outer cast brings the
  // result of ~ back to Ea.
  static constexpr Ea bad = static_cast<Ea>(~static_cast<Ea>(0));
  // Each test opens its own session, so colours, cursor and call counters left by an earlier test
  // do not reach the exact counts checked below.
  void SetUp() override { open_session(fixture(bits), bits, level); }

#if GLIMRA_IDA_LEVEL == 7
  // Returns the mnemonic as a std::string, or "<fail>" for a negative result, which a test can
  // also read through `result`. The text is copied before qfree, since the host's buffer belongs
  // to the caller and is gone afterwards.
  static std::string mnemonic7(Ea ea, ssize_t* result = nullptr) {
    host_string text{};
    ssize_t r = print_insn_mnem(&text, ea);
    if (result) *result = r;
    std::string copy = r >= 0 ? std::string(text.body, text.length) : "<fail>";
    qfree(text.body);
    return copy;
  }
  // Gives the operand without colour tags, so the expected texts can be written plainly. Both ways
  // out release the buffer.
  static std::string operand7(Ea ea, int n) {
    host_string text{};
    if (print_operand(&text, ea, n, 0, nullptr) < 0) {
      qfree(text.body);
      return "<fail>";
    }
    // Strips in place: source and destination are the same buffer. The copy below uses the length
    // returned here, as the tagged text was longer.
    ssize_t length = tag_remove(&text, text.body, 0);
    std::string copy(text.body, static_cast<std::size_t>(length));
    qfree(text.body);
    return copy;
  }
#else
  static std::string operand6(Ea ea, int n) {
    char buffer[1024];
    if (!ua_outop2(ea, buffer, sizeof buffer - 1, n, 0)) return "<fail>";
    // Size 0 sets no limit. Removing tags can't lengthen the text, so the result fits in the
    // buffer it came from.
    tag_remove(buffer, buffer, 0);
    return buffer;
  }
#endif
};

// Addresses are kept in 64 bits so that one table serves both widths. All ones stands for the
// width's bad address in `ea` and `expected` too.
struct HeadCase {
  std::uint64_t ea;
  std::uint64_t limit;  // all ones: the width's BADADDR
  std::uint64_t expected;
};

// The two limits differ. next_head leaves its limit out: from 0x1000 a limit of 0x1004 finds
// nothing, 0x1005 finds 0x1004. prev_head lets its limit in: from 0x1004 a limit of 0x1000 finds
// 0x1000, 0x1001 finds nothing.
TEST_F(KernelCalls, NextHeadAndPrevHeadAtTheirBoundaries) {
  const std::uint64_t B = UINT64_MAX;
  auto ea = [&](std::uint64_t v) { return v == B ? bad : static_cast<Ea>(v); };
  // The search starts strictly after the given address, which may lie inside an item (0x1001) or
  // in the gap (0x1010). A limit below the start, as in the last case, gives the bad address.
  const std::vector<HeadCase> next_cases = {
      {0, B, 0x1000},      {0x1000, B, 0x1004}, {0x1001, B, 0x1004},      {0x1008, B, 0x1020},
      {0x1010, B, 0x1020}, {0x1000, 0x1004, B}, {0x1000, 0x1005, 0x1004}, {0x1021, B, 0xfffffff0},
      {0xfffffff0, B, B},  {B, B, B},           {0x1004, 0, B},
  };
  // From inside an item the answer is that item's own start, 0x1006 giving 0x1004; from the gap it
  // is the item before it. The bad address as start gives the last item.
  const std::vector<HeadCase> prev_cases = {
      {0x1004, 0, 0x1000},         {0x1000, 0, B},      {0x1006, 0, 0x1004},
      {0x1020, 0, 0x1008},         {0x1018, 0, 0x1008}, {0x1004, 0x1000, 0x1000},
      {0x1004, 0x1001, B},         {B, 0, 0xfffffff0},  {0, 0, B},
      {0xfffffff0, 0xfffffff0, B},
  };
  // Forwards and backwards, so each case also follows other calls that left
  // the kernel's item hint elsewhere.
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t k = 0; k < next_cases.size(); ++k) {
      // On the second pass the index runs from the last case down to the first.
      const HeadCase& c = next_cases[pass == 0 ? k : next_cases.size() - 1 - k];
      EXPECT_EQ(next_head(ea(c.ea), ea(c.limit)), ea(c.expected)) << std::hex << c.ea;
    }
    for (std::size_t k = 0; k < prev_cases.size(); ++k) {
      const HeadCase& c = prev_cases[pass == 0 ? k : prev_cases.size() - 1 - k];
      EXPECT_EQ(prev_head(ea(c.ea), ea(c.limit)), ea(c.expected)) << std::hex << c.ea;
    }
  }
}

TEST_F(KernelCalls, WalkVisitsEveryItemAndCountsCalls) {
  std::vector<std::uint64_t> seen;
  Ea end = static_cast<Ea>(inf.max_ea);
  // Stepping forward and then back lands on the item at min_ea itself: next_head(0x1000) is
  // 0x1004, and prev_head from there is 0x1000. next_head alone would skip that first item.
  for (Ea ea = prev_head(next_head(static_cast<Ea>(inf.min_ea), end), static_cast<Ea>(inf.min_ea)); ea != bad;
       ea = next_head(ea, end))
    seen.push_back(ea);
  EXPECT_EQ(seen, (std::vector<std::uint64_t>{0x1000, 0x1004, 0x1008, 0x1020, 0x1021, 0xfffffff0}));
  // One call before the loop and one after each of the six items, the last of which returns the
  // bad address and ends the walk.
  EXPECT_EQ(host_session().calls.next_head, 7u);
  EXPECT_EQ(host_session().calls.prev_head, 1u);
  EXPECT_EQ(host_session().calls.total(), 8u);
}

TEST_F(KernelCalls, FlagsTellCodeDataAndInside) {
  // 0x600 marks the start of code, 0x400 the start of data, 0x200 a byte further inside an item,
  // and 0 a byte in no item. 0x100f and 0xfffffff3 are the last bytes of their items; the
  // addresses right after them already give 0.
  const std::vector<std::pair<std::uint64_t, flags_t>> cases = {
      {0x1000, 0x600}, {0x1008, 0x400}, {0x1001, 0x200},     {0x100f, 0x200},
      {0x1010, 0},     {0, 0},          {0xfffffff3, 0x200}, {0xfffffff4, 0},
  };
  for (auto [address, flags] : cases) {
    flags_t got = get_flags_ex(static_cast<Ea>(address), 1);
    // The mask leaves other flag bits out of the comparison; for the bad address below the whole
    // value must be 0.
    EXPECT_EQ(got & (FF_CODE | FF_DATA | FF_TAIL), flags) << std::hex << address;
  }
  EXPECT_EQ(get_flags_ex(bad, 0), 0u);
}

#if GLIMRA_IDA_LEVEL == 7
TEST_F(KernelCalls, MnemonicAtItemStartsOnly) {
  ssize_t result = 0;
  EXPECT_EQ(this->mnemonic7(0x1000, &result), "mov");
  EXPECT_EQ(result, 3);
  EXPECT_EQ(this->mnemonic7(0x1004), "x");  // cut at the NUL byte
  // A data item answers with its whole text, space included, as its mnemonic.
  EXPECT_EQ(this->mnemonic7(0x1008), "dd 0");
  EXPECT_EQ(this->mnemonic7(0x1001), "<fail>");
  EXPECT_EQ(this->mnemonic7(0x1010), "<fail>");

  // A buffer the plug-in reuses: grown when too small, emptied on failure.
  host_string text{};
  // The body comes from the heap because the host may replace it and qfree releases it at the end.
  // Two bytes are too few for "dd 0", which needs five with its NUL.
  text.body = static_cast<char*>(std::malloc(2));
  text.capacity = 2;
  EXPECT_EQ(print_insn_mnem(&text, Ea{0x1008}), 4);
  EXPECT_STREQ(text.body, "dd 0");
  EXPECT_GE(text.capacity, 5u);
  // 0x1009 lies inside the data item. The failure must not leave the earlier "dd 0" behind: the
  // length drops to 0 and the body becomes an empty, terminated string.
  EXPECT_EQ(print_insn_mnem(&text, Ea{0x1009}), -1);
  EXPECT_EQ(text.length, 0u);
  EXPECT_STREQ(text.body, "");
  qfree(text.body);
}

#else
TEST_F(KernelCalls, UaMnemStoresAtMostSizeMinusOne) {
  char buffer[8];
  // The size counts the terminator: 5 just holds "dd 0", 4 leaves "dd " and 1 leaves an empty
  // string.
  const std::vector<std::pair<std::size_t, std::string>> cases = {
      {8, "dd 0"}, {5, "dd 0"}, {4, "dd "}, {3, "dd"}, {1, ""}};
  for (const auto& [size, expected] : cases) {
    std::fill(std::begin(buffer), std::end(buffer), '#');
    EXPECT_EQ(ua_mnem(Ea{0x1008}, buffer, size), buffer);
    EXPECT_EQ(std::string(buffer), expected) << size;
    // With size 8 there is no byte behind the limit to look at.
    if (size < sizeof buffer) {
      EXPECT_EQ(buffer[size], '#') << "wrote past size " << size;
    }
  }
  // Size 0 leaves no room even for a terminator, so the buffer must stay untouched, yet the call
  // still succeeds with a non-null result.
  std::fill(std::begin(buffer), std::end(buffer), '#');
  EXPECT_NE(ua_mnem(Ea{0x1008}, buffer, 0), nullptr);
  EXPECT_EQ(buffer[0], '#');
  EXPECT_EQ(ua_mnem(Ea{0x1009}, buffer, sizeof buffer), nullptr);
  EXPECT_STREQ(buffer, "");
}
#endif

TEST_F(KernelCalls, DecodeGivesOneSlotPerOperandThenTypeZero) {
  // Counts slots up to the first of type 0. The bound is tested first because a full record has no
  // closing slot of type 0, and reading on would leave the array.
  auto count = [](const insn_t& insn) {
    int n = 0;
    while (n < UA_MAXOP && insn.ops[n].type != 0) ++n;
    return n;
  };
  // The IDA 7 level decodes into the caller's record, the IDA 6 level into cmd.
  auto decode = [](Ea ea, insn_t& insn) {
#if GLIMRA_IDA_LEVEL == 7
    return decode_insn(&insn, ea);
#else
    // cmd is shared between calls, so it is cleared first: operands of an earlier instruction must
    // not be counted for this one.
    cmd = insn_t{};
    int size = decode_insn(ea);
    insn = cmd;
    return size;
#endif
  };
  // The instruction at 0x1021 has nine operands, more than there are slots, so the record is
  // filled to UA_MAXOP and the rest dropped.
  const std::vector<std::pair<std::uint64_t, int>> cases = {
      {0x1000, 2}, {0x1004, 3}, {0x1020, 0}, {0x1021, UA_MAXOP}};
  for (auto [address, operands] : cases) {
    insn_t insn{};
    EXPECT_GT(decode(static_cast<Ea>(address), insn), 0) << std::hex << address;
    EXPECT_EQ(count(insn), operands) << std::hex << address;
    EXPECT_EQ(insn.ea, address);
  }
  // At level 7 this record still holds the two operands of 0x1000 when the first failing decode
  // runs, so the host has to clear it for the count to be 0. At level 6 the lambda has already
  // cleared cmd.
  insn_t insn{};
  EXPECT_EQ(decode(Ea{0x1000}, insn), 4);
  for (std::uint64_t not_code : {0x1008u, 0x1001u, 0x1010u}) {
    EXPECT_EQ(decode(static_cast<Ea>(not_code), insn), 0) << std::hex << not_code;
    EXPECT_EQ(count(insn), 0);
  }
}

// Operands that contain bytes equal to tag codes must come back whole after tag removal, so the
// host has to escape them when it adds its own tags.
TEST_F(KernelCalls, OperandTextsSurviveTags) {
  struct Case {
    std::uint64_t ea;
    int n;
    std::string text;
  };
  // Literals are split after a hex escape because the escape would otherwise swallow the next hex
  // digit, reading \x01b as one character. The operand "e" ends at its NUL byte. Index 8 at 0x1021
  // is still readable as text although the decoded record has no slot for it. The failures are an
  // index past the last operand, a negative one, data, an address inside an item, and an
  // instruction without operands.
  const std::vector<Case> cases = {
      {0x1000, 0, "eax"},
      {0x1000, 1, "[ebx+4]"},
      {0x1004, 0,
       "a\x01"
       "b"},
      {0x1004, 1,
       "c\x02\x03"
       "d"},
      {0x1004, 2, "e"},
      {0x1021, 8, "i"},
      {0x1000, 2, "<fail>"},
      {0x1000, -1, "<fail>"},
      {0x1008, 0, "<fail>"},
      {0x1001, 0, "<fail>"},
      {0x1020, 0, "<fail>"},
  };
  for (const Case& c : cases) {
#if GLIMRA_IDA_LEVEL == 7
    EXPECT_EQ(this->operand7(static_cast<Ea>(c.ea), c.n), c.text) << std::hex << c.ea << " " << c.n;
#else
    EXPECT_EQ(this->operand6(static_cast<Ea>(c.ea), c.n), c.text) << std::hex << c.ea << " " << c.n;
#endif
  }
#if GLIMRA_IDA_LEVEL == 7
  // The operand is inside the host's colour tags.
  host_string text{};
  ASSERT_GT(print_operand(&text, Ea{0x1000}, 0, 0, nullptr), 0);
  std::string tagged(text.body, text.length);
  qfree(text.body);
  EXPECT_EQ(tagged.front(), COLOR_ON);
  // A closing tag is two bytes, COLOR_OFF and then the colour, so COLOR_OFF is the last byte but
  // one.
  EXPECT_EQ(tagged[tagged.size() - 2], COLOR_OFF);
  EXPECT_NE(tagged.find("eax"), std::string::npos);
#endif
}

TEST(TagRemove, StopsAtTheEndWhateverTheLastTag) {
  // Bytes 1 and 2 open and close a colour and take the following byte with them; byte 3 keeps the
  // following byte as plain text, so a, 3, 1, b becomes a, 1, b. When the text ends right after
  // such a byte, that byte is dropped and nothing beyond the terminator is read.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "plain"},
      {std::string("\x01\x05"
                   "ab\x02\x05"),
       "ab"},
      {std::string("a\x03\x01"
                   "b"),
       "a\x01"
       "b"},
      {std::string("ab\x03"), "ab"},
      {std::string("ab\x01"), "ab"},
      {"", ""},
  };
  for (const auto& [tagged, plain] : cases) {
#if GLIMRA_IDA_LEVEL == 7
    // From a separate text into an empty and into a too small buffer; and
    // in place, from the body's start and from further in.
    host_string out{};
    EXPECT_EQ(tag_remove(&out, tagged.c_str(), 0), static_cast<ssize_t>(plain.size()));
    EXPECT_EQ(std::string(out.body, out.length), plain);
    qfree(out.body);
    host_string small{static_cast<char*>(std::malloc(2)), 0, 2};
    EXPECT_EQ(tag_remove(&small, tagged.c_str(), 0), static_cast<ssize_t>(plain.size()));
    EXPECT_STREQ(small.body, plain.c_str());
    qfree(small.body);
    // With offset 3 the source starts inside the destination's own body, behind three filler
    // characters. The result must land at the body's start and replace the filler, though source
    // and destination overlap.
    for (std::size_t offset : {0, 3}) {
      const std::string body = std::string(offset, '#') + tagged;
      // The capacity counts the terminator, the length does not.
      host_string same{static_cast<char*>(std::malloc(body.size() + 1)), body.size(), body.size() + 1};
      std::memcpy(same.body, body.c_str(), body.size() + 1);
      EXPECT_EQ(tag_remove(&same, same.body + offset, 0), static_cast<ssize_t>(plain.size()));
      EXPECT_EQ(same.length, plain.size());
      EXPECT_STREQ(same.body, plain.c_str()) << offset;
      qfree(same.body);
    }
#else
    char buffer[32];
    EXPECT_EQ(tag_remove(tagged.c_str(), buffer, 0), static_cast<int>(plain.size()));
    EXPECT_EQ(std::string(buffer), plain);
#endif
  }
#if GLIMRA_IDA_LEVEL == 6
  char small[3];
  // A size of 3 holds two characters and the NUL. The opening tag takes up none of that room, and
  // the return value counts the characters stored.
  EXPECT_EQ(tag_remove("\x01\x05"
                       "abcd",
                       small, 3),
            2);
  EXPECT_STREQ(small, "ab");
#endif
}

#if GLIMRA_IDA_LEVEL == 6
TEST_F(KernelCalls, UaOutop2TruncatesToTheBuffer) {
  char buffer[8];
  std::fill(std::begin(buffer), std::end(buffer), '#');
  // A cut text still counts as success. With size 4, three characters and the NUL fit, so the byte
  // at index 4 keeps its filler.
  EXPECT_TRUE(ua_outop2(Ea{0x1000}, buffer, 4, 1, 0));
  EXPECT_EQ(std::string(buffer).size(), 3u);
  EXPECT_EQ(buffer[4], '#');
}
#endif

TEST_F(KernelCalls, FunctionHoldingTheAddress) {
  // The function's end is exclusive: 0x100f belongs to it, 0x1010 does not. 0x1020 holds an item
  // but lies in no function.
  for (std::uint64_t inside : {0x1000u, 0x1008u, 0x100fu}) {
    func_record<Ea>* function = get_func(static_cast<Ea>(inside));
    ASSERT_NE(function, nullptr) << std::hex << inside;
    EXPECT_EQ(function->start_ea, Ea{0x1000});
    EXPECT_EQ(function->end_ea, Ea{0x1010});
  }
  for (std::uint64_t outside : {0xfffu, 0x1010u, 0x1020u})
    EXPECT_EQ(get_func(static_cast<Ea>(outside)), nullptr) << std::hex << outside;
}

TEST_F(KernelCalls, ColoursActOnTheItemThatHoldsTheAddress) {
  EXPECT_EQ(get_item_color(Ea{0x1000}), DEFCOLOR);
  set_item_color(Ea{0x1002}, 0xFFFAE6);  // inside the item at 0x1000
  EXPECT_EQ(get_item_color(Ea{0x1000}), 0xFFFAE6u);
  EXPECT_EQ(get_item_color(Ea{0x1003}), 0xFFFAE6u);
  EXPECT_EQ(get_item_color(Ea{0x1004}), DEFCOLOR);
  // The colour is kept in the database's item record, here that of the first item, and not under
  // the address 0x1002 that was passed.
  EXPECT_EQ(host_session().db.items[0].colour, 0xFFFAE6u);

  set_item_color(Ea{0x1010}, 0x123456);  // a gap: nothing happens
  EXPECT_EQ(get_item_color(Ea{0x1010}), DEFCOLOR);
  EXPECT_EQ(get_item_color(Ea{0x1020}), DEFCOLOR);
  EXPECT_FALSE(del_item_color(Ea{0x1010}));

  // Deleting also works from inside the item, and the result tells whether there was a colour to
  // remove: the second deletion below returns false.
  EXPECT_TRUE(del_item_color(Ea{0x1001}));
  EXPECT_EQ(get_item_color(Ea{0x1000}), DEFCOLOR);
  EXPECT_FALSE(del_item_color(Ea{0x1000}));
}

TEST_F(KernelCalls, InfAndDirectories) {
  EXPECT_EQ(inf.min_ea, 0x1000u);
  EXPECT_EQ(inf.max_ea, 0xfffffff8u);
  host_session().plugins_dir = "/opt/x/plugins";
  EXPECT_STREQ(idadir("plugins"), "/opt/x/plugins");
}

// callui takes the arguments of a message as a va_list, so this wrapper turns a plain variadic
// call into one.
void message(const char* format, ...) {
  va_list args;
  va_start(args, format);
  callui(ui_request::msg, format, args);
  va_end(args);
}

TEST_F(KernelCalls, MessageFormatsAsVsnprintf) {
  // For a zero value the # flag adds no 0x, so %#08x prints eight zeros. The 5000-character text
  // that follows must arrive uncut, and the output of both calls is appended in order.
  message("%#08x|%#llx|%s|%d\n", 0u, 0x401000ull, "ab", -5);
  std::string long_text(5000, 'z');
  message("[%s]", long_text.c_str());
  EXPECT_EQ(host_session().output_text, "00000000|0x401000|ab|-5\n[" + long_text + "]");
  EXPECT_EQ(host_session().calls.message, 2u);
}

TEST_F(KernelCalls, CursorAndSelectionRequestsPerLevel) {
  // The guard sits behind the value to catch a write wider than Ea, such as eight bytes stored for
  // a 32-bit address.
  struct Guarded {
    Ea value;
    std::uint32_t guard;
  };
  {
    // The two levels swap these numbers: the request that reads the cursor at one level is not a
    // cursor request at the other, and must leave the value alone there.
    const int cursor_request = level == 7 ? 11 : 10;
    const int other_cursor_request = level == 7 ? 10 : 11;
    Guarded cursor{0, 0xC0FFEE};
    EXPECT_NE(callui(cursor_request, &cursor.value), 0);
    EXPECT_EQ(cursor.value, Ea{0x1004}) << "the entry is the default cursor";
    EXPECT_EQ(cursor.guard, 0xC0FFEEu);
    host_session().cursor = 0xfffffff0;
    callui(cursor_request, &cursor.value);
    EXPECT_EQ(cursor.value, Ea{0xfffffff0});
    EXPECT_EQ(cursor.guard, 0xC0FFEEu);
    cursor.value = 7;
    callui(other_cursor_request, &cursor.value);  // not this level's request
    EXPECT_EQ(cursor.value, Ea{7});

    Guarded start{1, 0xC0FFEE};
    Guarded end{2, 0xC0FFEE};
    // Level 7 uses another request number and takes one more pointer ahead of the two results.
    auto select = [&] {
      return level == 7 ? callui(9, nullptr, &start.value, &end.value) : callui(8, &start.value, &end.value);
    };
    // The low byte of the result tells whether there is a selection. Without one, the caller's
    // values stay as they were.
    EXPECT_EQ(select() & 0xFF, 0);
    EXPECT_EQ(start.value, Ea{1});
    // The range is deliberately backwards: its ends are handed over as stored, not put in order.
    host_session().selection = glimra_host::SelectedRange{0x1008, 0x1004};
    EXPECT_NE(select() & 0xFF, 0);
    EXPECT_EQ(start.value, Ea{0x1008});
    EXPECT_EQ(end.value, Ea{0x1004});
    EXPECT_EQ(start.guard, 0xC0FFEEu);
    EXPECT_EQ(end.guard, 0xC0FFEEu);
    // The one request counted here is the other level's cursor request; cursor and selection
    // requests that were served do not add to it.
    EXPECT_EQ(host_session().calls.other_request, 1u);
  }
}

TEST(KernelSession, CursorFallsBackToTheLowestAddress) {
  Database db;
  glimra_host::ListingError error;
  // There is no entry line, so the cursor takes the low bound 0x500 from the inf line and not the
  // first item at 0x510.
  ASSERT_TRUE(glimra_host::read_listing("bits 64\ninf 0x500 0x600\ndata 0x510 1\n", db, error));
  open_session(std::move(db), 64, 7);
  EXPECT_EQ(host_session().cursor, 0x500u);
}

// Every lookup by address, whichever item the last one ended on, agrees with
// a search over the whole table: in address order with short and long
// strides (the way a command colours its hits), backwards, and at random;
// inside items, in holes, below the first and above the last.
TEST(KernelLookup, FromAnyHintAgreesWithASearch) {
  // A fixed seed gives the same table and the same random addresses on each run, so a failure can
  // be repeated.
  std::mt19937_64 rng(5);
  std::string text = "bits 64\ninf 0x1000 0x200000\n";
  std::uint64_t at = 0x1000;
  for (int i = 0; i < 3000; ++i) {
    const std::uint64_t size = 1 + rng() % 6;
    text += "code " + std::to_string(at) + " " + std::to_string(size) + " op" + std::to_string(i % 7) + " r" +
            std::to_string(i) + "\n";
    // On average three items in four are followed directly by the next; the others leave a hole of
    // 1 to 40 bytes.
    at += size + (rng() % 4 == 0 ? 1 + rng() % 40 : 0);
  }
  Database db;
  glimra_host::ListingError error;
  ASSERT_TRUE(glimra_host::read_listing(text, db, error)) << error.line << ": " << error.message;
  // The copy must be taken before the database is moved into the session. It serves the reference
  // search, which uses no hint.
  const Database copy = db;
  open_session(std::move(db), 64, 7);
  glimra_host::Session& session = host_session();
  auto check = [&](std::uint64_t ea) {
    ASSERT_EQ(glimra_host::locate_item(session, ea), glimra_host::item_index_holding(copy, ea))
        << "at " << ea << " after item " << session.item_hint;
  };
  for (std::uint64_t stride : {1, 3, 17, 400, 5000}) {
    for (std::uint64_t ea = 0xF00; ea < at + 100; ea += stride) check(ea);
    // Adding the stride to the bound keeps the unsigned address from wrapping: the last step down
    // still ends at 0xF00 or above, even with a stride of 5000, which is more than 0xF00 itself.
    for (std::uint64_t ea = at + 100; ea >= 0xF00 + stride; ea -= stride) check(ea);
  }
  // Covers 0xF00, which is 0x100 below the first item, up to at + 0xFF, past the last one.
  for (int i = 0; i < 20000; ++i) check(0xF00 + rng() % (at - 0xE00));
  check(0);
  check(~std::uint64_t{0});
}

// Mnemonics of every length around the kernel's short-text form, one with a
// NUL inside, asked in an order that puts short texts after long ones into
// one reused buffer: each answer is the text alone, cut at the NUL and
// terminated where it ends.
TEST(KernelLookup, MnemonicsOfEveryLengthThroughOneBuffer) {
  std::string text = "bits 64\ninf 0x100 0x200\n";
  std::vector<std::string> expected;
  // Entry i of `expected` has i + 1 letters and sits at address 0x101 + i. The text with the NUL
  // is added afterwards as entry 20, at 0x120, and is expected to stop after 17 letters.
  for (std::size_t n = 1; n <= 20; ++n) {
    expected.push_back(std::string("abcdefghijklmnopqrstuvwxyz").substr(0, n));
    text += "code " + std::to_string(0x100 + n) + " 1 " + expected.back() + "\n";
  }
  text += "code 0x120 1 \"abcdefghijklmnopq\\x00rs\"\n";
  expected.push_back("abcdefghijklmnopq");
  Database db;
  glimra_host::ListingError error;
  ASSERT_TRUE(glimra_host::read_listing(text, db, error)) << error.line << ": " << error.message;
  open_session(std::move(db), 64, 7);
  // These are indexes, not lengths: 20 followed by 0 asks for one letter right after seventeen, so
  // leftovers of the longer text would show.
  const std::vector<std::size_t> order = {20, 0, 15, 14, 13, 16, 1, 19, 20, 14, 2, 17, 12, 3};
#if GLIMRA_IDA_LEVEL == 7
  host_string buffer{};
  for (std::size_t i : order) {
    const Ea ea = static_cast<Ea>(i < 20 ? 0x101 + i : 0x120);
    const ssize_t length = print_insn_mnem(&buffer, ea);
    ASSERT_EQ(length, static_cast<ssize_t>(expected[i].size())) << i;
    EXPECT_EQ(buffer.length, expected[i].size());
    // Strictly greater, as the capacity must also hold the terminator.
    EXPECT_GT(buffer.capacity, expected[i].size());
    EXPECT_STREQ(buffer.body, expected[i].c_str()) << i;
  }
  qfree(buffer.body);
#else
  for (std::size_t i : order) {
    const Ea ea = static_cast<Ea>(i < 20 ? 0x101 + i : 0x120);
    char buffer[32];
    // The filler makes a missing terminator visible, as the text would then run on into it.
    std::fill(std::begin(buffer), std::end(buffer), '#');
    ASSERT_EQ(ua_mnem(ea, buffer, sizeof buffer), buffer);
    EXPECT_STREQ(buffer, expected[i].c_str()) << i;
  }
#endif
}

// The operand texts kept for the item asked last belong to that item and to
// the open database: asking another item, or the same index of a database
// opened since, answers afresh.
TEST(KernelLookup, OperandsAnswerForTheItemAskedAndTheOpenDatabase) {
  // The first instruction keeps its address and index in each database and differs only in its
  // operands, so texts kept from the earlier one would be mistaken for its own.
  auto open = [](const std::string& operands) {
    Database db;
    glimra_host::ListingError error;
    ASSERT_TRUE(glimra_host::read_listing(
        "bits 64\ninf 0x10 0x20\ncode 0x10 2 mov " + operands + "\ncode 0x12 2 add c, d\n", db, error));
    open_session(std::move(db), 64, 7);
  };
  open("a, b");
  // The reference is used again after the second open, so host_session() has to keep returning the
  // same object with its contents replaced.
  glimra_host::Session& session = host_session();
  EXPECT_EQ(glimra_host::operand_at(session, 0x10, 1), "b");
  EXPECT_EQ(glimra_host::operand_at(session, 0x12, 0), "c");
  EXPECT_EQ(glimra_host::operand_at(session, 0x10, 0), "a");
  EXPECT_EQ(glimra_host::operand_at(session, 0x10, 2), std::nullopt);
  open("x, y, z");
  // The last question before the reopening was this same address and index, and it had no answer
  // then. Only a fresh split of the new operands gives "z".
  EXPECT_EQ(glimra_host::operand_at(session, 0x10, 2), "z");
}

}  // namespace
