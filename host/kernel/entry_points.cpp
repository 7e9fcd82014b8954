// The host's entry points for one address width and interface level (the
// compile definitions GLIMRA_EA64 and GLIMRA_IDA_LEVEL), with C linkage, as
// one kernel library exports them. Each is a thin shell over the kernel
// (kernel.h) that counts the call and converts between the plug-in's width
// and the kernel's 64-bit addresses.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/kernel/kernel.h"
#include <type_traits>

#include "sdk/host_entry_points.h"

idainfo inf{};
#if GLIMRA_IDA_LEVEL == 6
// At this level decode_insn takes no place for its result and leaves it here, so each successful
// decode replaces the last.
insn_t cmd{};
#endif

namespace {

using glimra_host::host_session;

#if defined(_WIN32)
constexpr char path_separator = '\\';
#else
constexpr char path_separator = '/';
#endif

// All bits set at the plug-in's width, 0xFFFFFFFF for 32 bits: the answer that stands for no
// address.
template <class Ea>
constexpr Ea no_address = static_cast<Ea>(~static_cast<Ea>(0));

template <class Ea>
Ea next_head_in(Ea ea, Ea maxea) {
  auto& s = host_session();
  ++s.calls.next_head;
  std::uint64_t found = 0;
  // The kernel reports success apart from the address, but the caller gets an address alone, so
  // failure is folded into no_address.
  return glimra_host::next_item_start(s, ea, maxea, found) ? static_cast<Ea>(found) : no_address<Ea>;
}

template <class Ea>
Ea prev_head_in(Ea ea, Ea minea) {
  auto& s = host_session();
  ++s.calls.prev_head;
  std::uint64_t found = 0;
  return glimra_host::prev_item_start(s, ea, minea, found) ? static_cast<Ea>(found) : no_address<Ea>;
}

// The result points at a record the caller of this template supplies, which the next successful
// lookup overwrites; a range needed for longer has to be copied. When no function holds ea the
// record keeps its old contents.
template <class Ea>
func_record<Ea>* get_func_in(Ea ea, func_record<Ea>& record) {
  auto& s = host_session();
  ++s.calls.get_func;
  const glimra_host::Function* function = glimra_host::function_holding(s.db, ea);
  if (function == nullptr) return nullptr;
  record.start_ea = static_cast<Ea>(function->start);
  record.end_ea = static_cast<Ea>(function->end);
  return &record;
}

// An address for which no item is located reads as DEFCOLOR, the same as an item without a colour.
bgcolor_t get_colour(std::uint64_t ea) {
  auto& s = host_session();
  ++s.calls.get_colour;
  auto index = glimra_host::locate_item(s, ea);
  return index ? s.db.items[*index].colour : DEFCOLOR;
}

void set_colour(std::uint64_t ea, bgcolor_t colour) {
  auto& s = host_session();
  ++s.calls.set_colour;
  // Without an item there is nowhere to keep the colour, and the call has no effect beyond its
  // count.
  if (auto index = glimra_host::locate_item(s, ea)) s.db.items[*index].colour = colour;
}

// Tells whether there was a colour to remove: deleting twice in a row gives true, then false.
bool del_colour(std::uint64_t ea) {
  auto& s = host_session();
  ++s.calls.del_colour;
  auto index = glimra_host::locate_item(s, ea);
  if (!index) return false;
  bgcolor_t& colour = s.db.items[*index].colour;
  bool had = colour != DEFCOLOR;
  colour = DEFCOLOR;
  return had;
}

flags_t flags_at(std::uint64_t ea) {
  auto& s = host_session();
  ++s.calls.get_flags;
  return glimra_host::item_flags(s, ea);
}

[[maybe_unused]] ssize_t print_mnemonic(host_string* out, std::uint64_t ea) {
  auto& s = host_session();
  ++s.calls.mnemonic;
  // The call is counted before this check, so refused calls show in the counts too.
  if (out == nullptr) return -1;
  return glimra_host::fill_mnemonic(s, ea, out);
}

[[maybe_unused]] char* mnemonic_to_buffer(std::uint64_t ea, char* buf, std::size_t bufsize) {
  auto& s = host_session();
  ++s.calls.mnemonic;
  auto text = glimra_host::mnemonic_at(s, ea);
  // A missing mnemonic is passed on as an empty text; the null returned below is what tells it
  // from a real one.
  glimra_host::copy_to_buffer(text.value_or(std::string_view()), buf, bufsize);
  return text && buf != nullptr ? buf : nullptr;
}

// The calls below that decode operands or build texts may need memory; they
// run their work through without_unwinding.

int decode_into(insn_t* out, std::uint64_t ea) {
  auto& s = host_session();
  ++s.calls.decode;
  insn_t scratch;
  insn_t& target = out != nullptr ? *out : scratch;
  if (!glimra_host::without_unwinding([&] { return glimra_host::decode_at(s, ea, target); })) return 0;
  return target.size;
}

[[maybe_unused]] ssize_t print_operand_text(host_string* out, std::uint64_t ea, int n) {
  auto& s = host_session();
  ++s.calls.operand;
  if (out == nullptr) return -1;
  return glimra_host::without_unwinding([&] {
    auto text = glimra_host::operand_at(s, ea, n);
    // No such operand: the string is put into its failed state and that call's result is returned.
    if (!text) return glimra_host::fail_host_string(out);
    return glimra_host::fill_tagged_operand(out, *text);
  });
}

[[maybe_unused]] bool operand_to_buffer(std::uint64_t ea, char* buf, std::size_t bufsize, int n) {
  auto& s = host_session();
  ++s.calls.operand;
  return glimra_host::without_unwinding([&] {
    auto text = glimra_host::operand_at(s, ea, n);
    if (!text) {
      glimra_host::copy_to_buffer({}, buf, bufsize);
      return false;
    }
    glimra_host::copy_to_buffer(glimra_host::tag_operand(*text), buf, bufsize);
    // Finding the operand is not enough for true: there must also be a buffer with room for at
    // least one byte.
    return buf != nullptr && bufsize > 0;
  });
}

// Writes an address of the plug-in's width through the pointer it passed.
void store_address(void* where, std::uint64_t value) {
  if (where == nullptr) return;
  // A 32-bit plug-in passes a 4-byte variable, and writing eight bytes would run over what lies
  // behind it. The width comes from the session, not from the compile definitions.
  if (host_session().plugin_bits == 32) {
    auto narrow = static_cast<std::uint32_t>(value);
    std::memcpy(where, &narrow, sizeof narrow);
  } else {
    std::memcpy(where, &value, sizeof value);
  }
}

// The message request's list, as it travels through callui's "...": a
// pointer to its record where va_list is an array (x86-64 outside Windows),
// else the va_list itself.
#if defined(__x86_64__) && !defined(_WIN32)
using passed_va_list = std::decay_t<va_list>;
#else
using passed_va_list = va_list;
#endif

// Formats into a stack buffer first and takes memory only for a longer text. Returns the text's
// length, or 0 for a null format or a formatting error.
std::int64_t print_message_text(const char* format, va_list args) {
  auto& s = host_session();
  ++s.calls.message;
  if (format == nullptr) return 0;
  char small[1024];
  va_list copy;
  // Formatting uses a list up, and a long text is formatted twice, so each pass works on its own
  // copy and args stays fresh.
  va_copy(copy, args);
  int length = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (length < 0) return 0;
  // vsnprintf returns the length without the closing NUL, which needs a byte too: 1023 characters
  // fit in small, 1024 do not.
  if (static_cast<std::size_t>(length) < sizeof small) {
    glimra_host::print_output(s, std::string_view(small, static_cast<std::size_t>(length)));
  } else {
    // One byte more than the text, for the NUL that vsnprintf writes; it is dropped again before
    // printing.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    va_copy(copy, args);
    std::vsnprintf(text.data(), text.size(), format, copy);
    va_end(copy);
    text.pop_back();
    glimra_host::print_output(s, text);
  }
  return length;
}

std::int64_t print_message(const char* format, va_list args) {
  return glimra_host::without_unwinding([&] { return print_message_text(format, args); });
}

std::int64_t report_selection(void* start, void* end) {
  auto& s = host_session();
  ++s.calls.selection;
  // Without a selection the caller's two variables stay unwritten, and the 0 says so.
  if (!s.selection) return 0;
  store_address(start, s.selection->start);
  store_address(end, s.selection->end);
  return 1;
}

}  // namespace

extern "C" {

ea_t GLIMRA_KERNEL_CALL next_head(ea_t ea, ea_t maxea) { return next_head_in<ea_t>(ea, maxea); }
ea_t GLIMRA_KERNEL_CALL prev_head(ea_t ea, ea_t minea) { return prev_head_in<ea_t>(ea, minea); }
flags_t GLIMRA_KERNEL_CALL get_flags_ex(ea_t ea, int) { return flags_at(ea); }
bgcolor_t GLIMRA_KERNEL_CALL get_item_color(ea_t ea) { return get_colour(ea); }
void GLIMRA_KERNEL_CALL set_item_color(ea_t ea, bgcolor_t colour) { set_colour(ea, colour); }
bool GLIMRA_KERNEL_CALL del_item_color(ea_t ea) { return del_colour(ea); }

func_t* GLIMRA_KERNEL_CALL get_func(ea_t ea) {
#if GLIMRA_EA64
  return get_func_in<ea_t>(ea, host_session().function64);
#else
  return get_func_in<ea_t>(ea, host_session().function32);
#endif
}

// One entry for many requests: the request number alone decides which arguments follow, so each
// branch must take them off the list in the order and with the types the plug-in passed. The
// numbers differ between the levels, hence the choice by ida7. A request not known here is
// counted, its arguments are left unread and the answer is 0.
std::int64_t callui(int request, ...) {
  auto& s = host_session();
  va_list args;
  va_start(args, request);
  std::int64_t result = 0;
  constexpr bool ida7 = GLIMRA_IDA_LEVEL == 7;
  if (request == ui_request::msg) {
    const char* format = va_arg(args, const char*);
    passed_va_list list = va_arg(args, passed_va_list);
    result = print_message(format, list);
  } else if (request == (ida7 ? ui_request::ida7::screen_ea : ui_request::ida6::screen_ea)) {
    ++s.calls.cursor;
    store_address(va_arg(args, void*), s.cursor);
    result = 1;
  } else if (request == (ida7 ? ui_request::ida7::read_selection : ui_request::ida6::read_selection)) {
    // At level 7 the view comes before the two pointers and must be taken off, or start would
    // receive it.
    if (ida7) (void)va_arg(args, void*);  // the view: the host has only one
    // Read in statements of their own: C++ does not fix the order in which a call's arguments are
    // evaluated, and start has to come first.
    void* start = va_arg(args, void*);
    void* end = va_arg(args, void*);
    result = report_selection(start, end);
  } else {
    ++s.calls.other_request;
  }
  va_end(args);
  return result;
}

const char* GLIMRA_KERNEL_CALL idadir(const char* subdir) {
  auto& s = host_session();
  ++s.calls.idadir;
  // This pointer leads into the session's own string, so it holds only as long as that string is
  // unchanged.
  if (subdir != nullptr && std::strcmp(subdir, "plugins") == 0) return s.plugins_dir.c_str();
  // Any other folder lies beside the host program; the answer lives until the
  // next call.
  static std::string other;
  return glimra_host::without_unwinding([&] {
    // Assigned afresh because the static string still has the last answer in it. A null or empty
    // subdir gives the host's folder alone.
    other = s.host_dir;
    // subdir is made a string first, since adding a char to a plain pointer would move the pointer
    // instead of joining the two.
    if (subdir != nullptr && *subdir != '\0') other += path_separator + std::string(subdir);
    return other.c_str();
  });
}

#if GLIMRA_IDA_LEVEL == 7

ssize_t GLIMRA_KERNEL_CALL print_insn_mnem(host_string* out, ea_t ea) { return print_mnemonic(out, ea); }

ssize_t GLIMRA_KERNEL_CALL print_operand(host_string* out, ea_t ea, int n, int, void*) {
  return print_operand_text(out, ea, n);
}

int GLIMRA_KERNEL_CALL decode_insn(insn_t* out, ea_t ea) { return decode_into(out, ea); }

// Memory that the plug-in releases through this call must come from malloc or its kin, to match
// std::free.
void GLIMRA_KERNEL_CALL qfree(void* buffer) { std::free(buffer); }

ssize_t GLIMRA_KERNEL_CALL tag_remove(host_string* out, const char* str, int) {
  auto& s = host_session();
  ++s.calls.tag_remove;
  if (out == nullptr || str == nullptr) return -1;
  // str may lie in out's own body (the plug-in removes the tags of the text
  // the host just gave it): the plain text is then written over it from
  // the body's start, which never overtakes the reading.
  const auto at = reinterpret_cast<std::uintptr_t>(str);
  const auto body = reinterpret_cast<std::uintptr_t>(out->body);
  // The order of the tests matters: for a str below the body the unsigned difference would wrap to
  // a huge number, so at >= body comes first.
  const bool inside = out->body != nullptr && at >= body && at - body < out->capacity;
  // Room is reserved only for a str from elsewhere. Growing the body while str points into it
  // could move the text away before it is read.
  if (!inside && !glimra_host::reserve_host_string(out, std::strlen(str))) return -1;
  out->length = glimra_host::remove_tags_into(str, out->body);
  return static_cast<ssize_t>(out->length);
}

#else

char* GLIMRA_KERNEL_CALL ua_mnem(ea_t ea, char* buf, std::size_t bufsize) {
  return mnemonic_to_buffer(ea, buf, bufsize);
}

bool GLIMRA_KERNEL_CALL ua_outop2(ea_t ea, char* buf, std::size_t bufsize, int n, int) {
  return operand_to_buffer(ea, buf, bufsize, n);
}

// The result goes into the global cmd, as the caller names no place for it.
int GLIMRA_KERNEL_CALL decode_insn(ea_t ea) { return decode_into(&cmd, ea); }

int GLIMRA_KERNEL_CALL tag_remove(const char* instr, char* buf, int bufsize) {
  auto& s = host_session();
  ++s.calls.tag_remove;
  if (instr == nullptr || buf == nullptr || bufsize < 0) return -1;
  // buf may be instr itself; the plain text is never longer than the tagged.
  return glimra_host::without_unwinding([&] {
    // The plain text is built apart from buf before anything is written, so an instr that shares
    // its memory has been read in full by then.
    std::string plain = glimra_host::remove_tags(instr);
    // A bufsize of 0 is taken as no limit: "abc" then gets 4, its length and the NUL.
    std::size_t limit = bufsize == 0 ? plain.size() + 1 : static_cast<std::size_t>(bufsize);
    glimra_host::copy_to_buffer(plain, buf, limit);
    // The length that fits, without the NUL: six plain characters with a bufsize of 4 give 3.
    return static_cast<int>(std::min(plain.size(), limit - 1));
  });
}

#endif

}  // extern "C"
