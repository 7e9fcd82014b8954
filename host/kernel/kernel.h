// The host kernel's session: the one open database and what the host knows
// about the loaded plug-in, the cursor and the selection. The host's entry
// points (kernel/entry_points.cpp) answer every call of the plug-in from it;
// the glimra-host program (through the kernel library's seam calls,
// sdk/kernel_seam.h), the tests and the benchmarks set it up before the
// plug-in starts.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/kernel/database.h"
#include "sdk/host_types.h"

namespace glimra_host {

// How often the plug-in made each kind of host call in this session, so that
// benchmarks can report host calls per item.
struct HostCallCounts {
  std::uint64_t next_head = 0;
  std::uint64_t prev_head = 0;
  std::uint64_t get_flags = 0;
  std::uint64_t mnemonic = 0;    // print_insn_mnem, ua_mnem
  std::uint64_t decode = 0;      // both decode_insn forms
  std::uint64_t operand = 0;     // print_operand, ua_outop2
  std::uint64_t tag_remove = 0;  // both forms
  std::uint64_t get_func = 0;
  std::uint64_t get_colour = 0;
  std::uint64_t set_colour = 0;
  std::uint64_t del_colour = 0;
  std::uint64_t message = 0;        // callui message request
  std::uint64_t cursor = 0;         // callui cursor request
  std::uint64_t selection = 0;      // callui selection request
  std::uint64_t other_request = 0;  // callui requests the host does not serve
  std::uint64_t idadir = 0;

  std::uint64_t total() const;
};

struct SelectedRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // first address after the range, as given
};

// Receives the bytes the plug-in prints to the output window, in order.
using OutputSink = std::function<void(std::string_view text)>;

// Reports a host call that failed inside itself (out_of_memory, or an
// exception with the text what, which may be null) and ends the process; it
// does not return.
using HostCallFailure = void (*)(int out_of_memory, const char* what);

// A database text as the mnemonic calls hand it out (cut at its first NUL)
// when it is short: held in 16 bytes of its own, zero beyond its end, so
// that it is read without the database's std::string and copied, its NUL
// included, in one 16-byte move. (A NUL stored on its own after the move
// would stall the plug-in's 16-byte read of the text.)
struct ShortText {
  static constexpr std::uint8_t long_text = 0xFF;
  static constexpr std::size_t max_size = 14;
  char bytes[15] = {};
  std::uint8_t size = long_text;  // 0 to max_size, or long_text: read the database's text
};
static_assert(sizeof(ShortText) == 16);

struct Session {
  Database db;
  unsigned plugin_bits = 64;  // address width of the loaded plug-in: 32 or 64
  int interface_level = 7;    // 7 or 6: picks the user-interface request numbers
  std::string plugins_dir;    // what idadir("plugins") returns
  std::string host_dir;       // what idadir of anything else is based on
  std::uint64_t cursor = 0;
  std::optional<SelectedRange> selection;
  // Where the output window's text goes; when unset it is appended to
  // output_text.
  OutputSink output;
  std::string output_text;
  HostCallCounts calls;
  // What a host call does when it cannot build its answer (memory ran out):
  // nothing may unwind into the plug-in that called, so the host's problem
  // ends the process here. Unset, one plain line on standard error and
  // status 2.
  HostCallFailure host_call_failed = nullptr;

  // Kept by the kernel between calls.
  std::vector<ShortText> short_texts;  // by text id, made by open_session
  std::size_t item_hint = 0;           // index of the item the last lookup ended on
  // The operand texts of the item last asked for them: a plug-in asks an
  // instruction's operand count and then each operand, and a binary's
  // operands are decoded afresh for each answer.
  std::optional<std::size_t> operands_item;
  std::vector<std::string> operands;
  func_record<std::uint32_t> function32{};
  func_record<std::uint64_t> function64{};
};

// The session the entry points answer from (kernel/session.cpp: one per
// kernel library, or per test program that links one kernel's objects).
// Inline, because every host call of a walk starts here.
extern Session the_host_session;
inline Session& host_session() { return the_host_session; }

// Starts a fresh session on db for a plug-in of this width and interface
// level: fills the global `inf`, puts the cursor on the entry (else on the
// lowest address), clears the selection, the output and the counts.
void open_session(Database db, unsigned plugin_bits, int interface_level);

// ---- Pieces of the host calls, shared by both address widths ----

// Index of the item that holds ea, at its start or inside it, or no_item.
// Tries the item of the last lookup first, so a walk along the items costs
// no search, and otherwise searches outward from it, so a lookup a little
// further on costs little more. (A plain index, not a std::optional: the
// compiler kept the optional in memory and read its flag back at once, a
// store-forwarding stall in every host call of a walk.)
constexpr std::size_t no_item = static_cast<std::size_t>(-1);
std::size_t item_index_near_hint(Session& session, std::uint64_t ea);
inline std::size_t item_index_at(Session& session, std::uint64_t ea) {
  // Inline for the common case, an item the last lookup already found: a
  // walk asks for an item's flags and mnemonic right after next_head.
  const std::size_t hint = session.item_hint;
  const auto& items = session.db.items;
  if (hint < items.size() && ea - items[hint].start < items[hint].size) return hint;
  return item_index_near_hint(session, ea);
}
inline std::optional<std::size_t> locate_item(Session& session, std::uint64_t ea) {
  const std::size_t index = item_index_at(session, ea);
  if (index == no_item) return std::nullopt;
  return index;
}

// The smallest item start s with ea < s < limit (next_head), and the largest
// with limit <= s < ea (prev_head): true and s in found, else false. Called
// with the item start the last call returned, both take one step along the
// item table instead of a search. (An answer in an out-parameter, because a
// returned std::optional costs a store-forwarding stall on every call of a
// walk.)
bool next_item_start_searched(Session& session, std::uint64_t ea, std::uint64_t limit, std::uint64_t& found);
inline bool next_item_start(Session& session, std::uint64_t ea, std::uint64_t limit, std::uint64_t& found) {
  // Inline: a walk calls it at every item, and mostly from the item the
  // last call returned. Any other case is searched out of line, so that
  // this path saves no registers.
  const auto& items = session.db.items;
  const std::size_t hint = session.item_hint;
  if (hint + 1 < items.size() && items[hint].start == ea) {
    const std::uint64_t next = items[hint + 1].start;
    if (next >= limit) return false;
    session.item_hint = hint + 1;
    found = next;
    return true;
  }
  return next_item_start_searched(session, ea, limit, found);
}
bool prev_item_start(Session& session, std::uint64_t ea, std::uint64_t limit, std::uint64_t& found);

flags_t item_flags_searched(Session& session, std::uint64_t ea);
inline flags_t item_flags(Session& session, std::uint64_t ea) {
  // The start of the item the last lookup found, as on a walk; anything
  // else is searched out of line.
  const auto& items = session.db.items;
  const std::size_t hint = session.item_hint;
  if (hint < items.size() && items[hint].start == ea)
    return items[hint].kind == ItemKind::Code ? FF_CODE : FF_DATA;
  return item_flags_searched(session, ea);
}

// The item's mnemonic or data text when ea is an item's start, cut at its
// first NUL byte (the host's texts are C strings).
std::optional<std::string_view> mnemonic_at(Session& session, std::uint64_t ea);

// Operand n of the instruction item that starts at ea, cut at its first NUL;
// valid until operands of another item are asked.
std::optional<std::string_view> operand_at(Session& session, std::uint64_t ea, int n);

// Fills a decoded-instruction record for the instruction item at ea; false
// (and an empty record) elsewhere.
bool decode_at(Session& session, std::uint64_t ea, insn_t& out);

// The text wrapped in the colour tags the host puts around an operand; the
// tag bytes inside the text are escaped so that removing the tags gives the
// text back exactly.
std::string tag_operand(std::string_view text);
// The text without colour tags; stops at the first NUL byte.
std::string remove_tags(const char* text);
// The same written to out with a NUL (out may be text itself, or lie before
// it in one buffer: the plain text never runs ahead of the tagged one);
// returns its length.
std::size_t remove_tags_into(const char* text, char* out);

// Copies text into a host text buffer, growing its body with realloc as
// needed (to at least 16 bytes, which a short text's copy takes). Returns
// the length, or -1 when memory runs out.
ssize_t fill_host_string(host_string* out, std::string_view text);
// tag_operand(text) put into a host text as fill_host_string does, without
// a copy between.
ssize_t fill_tagged_operand(host_string* out, std::string_view text);
// Grows a host text's body so that it holds at least length + 1 bytes;
// false when memory runs out.
bool reserve_host_string(host_string* out, std::size_t length);
// Copies at most size - 1 bytes of text and a NUL into buffer (nothing when
// size is 0).
void copy_to_buffer(std::string_view text, char* buffer, std::size_t size);

// Cuts a text at its first NUL byte.
inline std::string_view c_text(std::string_view text) {
  // Most texts are mnemonics of a few bytes, where a loop costs less than a
  // call to memchr; a walk asks for one at every instruction.
  if (text.size() <= 16) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\0') return text.substr(0, i);
    }
    return text;
  }
  return text.substr(0, std::min(text.find('\0'), text.size()));
}

// The answer of a host call that gives no text: a buffer the plug-in
// already has is left empty; returns -1.
ssize_t fail_host_string(host_string* out);

// The text mnemonic_at gives, put into a host text as fill_host_string does:
// its length, or -1 when ea is no item's start (out then holds an empty
// text) or memory runs out. Inline, as a walk asks it at every instruction.
// The item's text in its 16-byte form, when it has one and out can take
// all 16 bytes; else null.
inline const ShortText* short_text_for(const Session& session, const Item& item, const host_string* out) {
  if (item.text >= session.short_texts.size() || out->body == nullptr || out->capacity < sizeof(ShortText))
    return nullptr;
  const ShortText& text = session.short_texts[item.text];
  return text.size == ShortText::long_text ? nullptr : &text;
}
// One fixed-size copy, the NUL included, costs less than a copy of the
// text's own length.
inline ssize_t fill_short_text(const ShortText& text, host_string* out) {
  std::memcpy(out->body, &text, sizeof(ShortText));
  out->length = text.size;
  return text.size;
}

ssize_t fill_mnemonic_searched(Session& session, std::uint64_t ea, host_string* out);
inline ssize_t fill_mnemonic(Session& session, std::uint64_t ea, host_string* out) {
  // The start of the item the last lookup found, with a short text, as on
  // a walk; anything else is answered out of line.
  const auto& items = session.db.items;
  const std::size_t hint = session.item_hint;
  if (hint < items.size() && items[hint].start == ea) {
    if (const ShortText* text = short_text_for(session, items[hint], out)) return fill_short_text(*text, out);
  }
  return fill_mnemonic_searched(session, ea, out);
}

// Appends text to the output window.
void print_output(Session& session, std::string_view text);

// Ends the process through the session's host_call_failed, for the exception
// being handled. Call it only inside a catch block.
[[noreturn]] void end_in_host_call() noexcept;

// Runs the part of a host call that may need memory. An exception there is
// the host's own: it never reaches the plug-in, whose frames stand between
// the call and the host's program.
template <class Body>
auto without_unwinding(Body body) noexcept -> decltype(body()) {
  try {
    return body();
  } catch (...) {
    end_in_host_call();
  }
}

}  // namespace glimra_host
