// The plug-in's binding of the host calls: thin wrappers that pick the call
// of the library's interface level and address width. Everything the plug-in
// asks of the host goes through here.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sdk/host_entry_points.h"
#include "sdk/host_types.h"
#include "shell/host_binding/build_config.h"

namespace glimra {

// Formats like printf and appends the text to the host's output window.
void host_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The address under the cursor.
ea_t screen_address();

struct AddressRange {
  ea_t start;
  ea_t end;  // exclusive
};

// The selected range, when something is selected.
std::optional<AddressRange> selected_range();

// The function that holds ea, when there is one.
std::optional<AddressRange> function_at(ea_t ea);

// The database's lowest address and exclusive end address.
AddressRange database_range();

// The host's plug-in directory, without a trailing separator.
std::string plugins_directory();

// next_head / prev_head: BADADDR when there is no such item. Inline, as are
// item_flags and MnemonicReader::read: a walk makes these calls at every
// item, and a wrapper's own call would cost a fair share of each.
inline ea_t next_item(ea_t ea, ea_t limit) { return next_head(ea, limit); }
inline ea_t prev_item(ea_t ea, ea_t limit) { return prev_head(ea, limit); }

// The item's flag word, asked as this interface level asks it.
inline flags_t item_flags(ea_t ea) { return get_flags_ex(ea, ida7 ? 1 : 0); }
inline bool is_code(flags_t flags) { return (flags & MS_CLS) == FF_CODE; }

// The mnemonic text of the item at ea, as this level reads it (at the IDA 6
// level through a cleared 32-byte buffer, so at most 31 characters); empty
// when the host gives none.
std::string item_mnemonic(ea_t ea);

#if GLIMRA_IDA_LEVEL == 7
// A host text the plug-in keeps from call to call: the host grows its body
// as a text needs, and it is given back with the host's qfree at the end.
class HostText {
 public:
  HostText() = default;
  ~HostText();
  HostText(const HostText&) = delete;
  HostText& operator=(const HostText&) = delete;

  host_string* get() { return &text_; }
  const host_string& operator*() const { return text_; }
  const host_string* operator->() const { return &text_; }

 private:
  host_string text_{nullptr, 0, 0};
};
#endif

// Reads mnemonics as item_mnemonic does, through one host text buffer kept
// from item to item, so that a walk over millions of items allocates and
// copies nothing per item.
class MnemonicReader {
 public:
  // The mnemonic of the item at ea; valid until the next call. Its buffer
  // goes on past the text: at least padding bytes may be read from data()
  // (TextIds::intern_padded reads a short text that way).
  static constexpr std::size_t padding = 16;
  std::string_view read(ea_t ea) {
#if GLIMRA_IDA_LEVEL == 7
    // The answer is the text's length, so the text need not be measured
    // again; it never reaches past the buffer.
    const ssize_t length = print_insn_mnem(text_.get(), ea);
    const host_string& text = *text_;
    if (length < 0 || text.body == nullptr || text.capacity == 0) return {};
    const std::size_t size = std::min(static_cast<std::size_t>(length), text.capacity - 1);
    if (text.capacity >= padding) return {text.body, size};
    return read_short(size);
#else
    return read_legacy(ea);
#endif
  }

 private:
#if GLIMRA_IDA_LEVEL == 7
  std::string_view read_short(std::size_t size);
  HostText text_;
  char short_[padding];  // holds a text when the host's buffer is smaller
#else
  std::string_view read_legacy(ea_t ea);
  char buffer_[32];
#endif
};

bgcolor_t item_colour(ea_t ea);
void set_colour(ea_t ea, bgcolor_t colour);
void remove_colour(ea_t ea);

// Decodes the instruction at ea: true when its first two operand slots both
// hold an operand.
bool has_two_operands(ea_t ea);

// Reads operand texts without colour tags, through one host text kept from
// call to call, so that checking the operands of many instructions
// allocates nothing per instruction.
class OperandReader {
 public:
  // Operand n of the instruction at ea; valid until the next call.
  std::string_view read(ea_t ea, int n);

 private:
#if GLIMRA_IDA_LEVEL == 7
  HostText text_;
#else
  char buffer_[1024];
#endif
};

}  // namespace glimra
