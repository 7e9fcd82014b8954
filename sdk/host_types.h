// Types and constants that the host and a plug-in agree on, whatever the
// plug-in's address width. Our own layout of the host's records: the stand-in
// host fills them and the plug-in reads them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

using flags_t = std::uint32_t;
using bgcolor_t = std::uint32_t;

// get_item_color's answer for an item without a colour.
constexpr bgcolor_t DEFCOLOR = 0xFFFFFFFFu;

// Item classes in the flag word: both bits set means an instruction item.
constexpr flags_t MS_CLS = 0x600;
constexpr flags_t FF_CODE = 0x600;
constexpr flags_t FF_DATA = 0x400;
constexpr flags_t FF_TAIL = 0x200;

// A text the host allocates for the plug-in (IDA 7 level). The host grows
// `body` as it needs; the plug-in hands `body` back with qfree when done.
struct host_string {
  char* body;
  std::size_t length;    // characters before the terminating NUL
  std::size_t capacity;  // bytes allocated for body
};

// One operand slot of a decoded instruction; type 0 marks the end.
struct op_t {
  std::uint8_t n;
  std::uint8_t type;
};

constexpr int UA_MAXOP = 8;

// A decoded instruction: filled by decode_insn.
struct insn_t {
  std::uint64_t ea;
  std::uint16_t size;
  op_t ops[UA_MAXOP];
};

// The database information record: lowest address and exclusive end.
struct idainfo {
  std::uint64_t min_ea;
  std::uint64_t max_ea;
};

// A function as get_func returns it, in the plug-in's address width.
template <class Ea>
struct func_record {
  Ea start_ea;
  Ea end_ea;  // exclusive
};

// Requests of the user-interface entry, per interface level.
namespace ui_request {
constexpr int msg = 23;  // (const char* format, va_list args): see host_entry_points.h
namespace ida7 {
constexpr int screen_ea = 11;      // (ea_t* out)
constexpr int read_selection = 9;  // (void* view, ea_t* start, ea_t* end)
}  // namespace ida7
namespace ida6 {
constexpr int screen_ea = 10;      // (ea_t* out)
constexpr int read_selection = 8;  // (ea_t* start, ea_t* end)
}  // namespace ida6
}  // namespace ui_request

// Host colour tags around operand texts: a tag is one of these bytes followed
// by a colour code byte; an escape byte makes the next byte literal.
constexpr char COLOR_ON = '\x01';
constexpr char COLOR_OFF = '\x02';
constexpr char COLOR_ESC = '\x03';
