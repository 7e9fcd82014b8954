/*
 * Turns the plug-in's questions into host calls, with the interface level choosing the request or
 * signature. A failure answer becomes an empty optional, an empty text or false. The readers
 * return views into buffers they own, so a text must be used or copied before the next read.
 */
#include "shell/host_binding/host_calls.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "sdk/host_entry_points.h"

namespace glimra {

void host_message(const char* format, ...) {
  va_list args;
  va_start(args, format);
  callui(ui_request::msg, format, args);
  va_end(args);
}

ea_t screen_address() {
  // Returned as it stands if the host writes no address.
  ea_t ea = BADADDR;
  if constexpr (ida7) {
    callui(ui_request::ida7::screen_ea, &ea);
  } else {
    callui(ui_request::ida6::screen_ea, &ea);
  }
  return ea;
}

std::optional<AddressRange> selected_range() {
  ea_t start = BADADDR;
  ea_t end = BADADDR;
  std::int64_t answer = 0;
  if constexpr (ida7) {
    answer = callui(ui_request::ida7::read_selection, static_cast<void*>(nullptr), &start, &end);
  } else {
    answer = callui(ui_request::ida6::read_selection, &start, &end);
  }
  // Only the low byte decides: an answer of 0x100 still means no selection.
  if ((answer & 0xFF) == 0) return std::nullopt;
  return AddressRange{start, end};
}

std::optional<AddressRange> function_at(ea_t ea) {
  const func_record<ea_t>* function = get_func(ea);
  if (function == nullptr) return std::nullopt;
  return AddressRange{function->start_ea, function->end_ea};
}

AddressRange database_range() {
  return AddressRange{static_cast<ea_t>(inf.min_ea), static_cast<ea_t>(inf.max_ea)};
}

std::string plugins_directory() {
  const char* dir = idadir("plugins");
  return dir ? std::string(dir) : std::string();
}

#if GLIMRA_IDA_LEVEL == 7
HostText::~HostText() { qfree(text_.body); }

std::string_view MnemonicReader::read_short(std::size_t size) {
  // The host's buffer is smaller than the padding the reader promises.
  std::memset(short_, 0, sizeof short_);
  // The caller keeps size below the host's capacity, itself under 16 here, so at most 14 bytes are
  // copied and zeros follow.
  std::memcpy(short_, text_->body, size);
  return {short_, size};
}
#else
std::string_view MnemonicReader::read_legacy(ea_t ea) {
  // A cleared 32-byte buffer: the host stores at most 31 characters, and
  // the buffer holds the padding the reader promises.
  static_assert(sizeof buffer_ >= padding);
  std::memset(buffer_, 0, sizeof buffer_);
  if (ua_mnem(ea, buffer_, sizeof buffer_) == nullptr) return {};
  // The returned view is measured up to the first NUL, so one must lie inside the buffer.
  buffer_[sizeof buffer_ - 1] = '\0';
  return buffer_;
}
#endif

std::string item_mnemonic(ea_t ea) {
  MnemonicReader reader;
  // The text is copied because the view dies with the local reader.
  return std::string(reader.read(ea));
}

bgcolor_t item_colour(ea_t ea) { return get_item_color(ea); }
void set_colour(ea_t ea, bgcolor_t colour) { set_item_color(ea, colour); }
void remove_colour(ea_t ea) { del_item_color(ea); }

bool has_two_operands(ea_t ea) {
#if GLIMRA_IDA_LEVEL == 7
  insn_t insn{};
  if (decode_insn(&insn, ea) <= 0) return false;
  return insn.ops[0].type != 0 && insn.ops[1].type != 0;
#else
  // This level decodes into the shared cmd, so its operands are read before another decode can
  // replace them.
  if (decode_insn(ea) <= 0) return false;
  return cmd.ops[0].type != 0 && cmd.ops[1].type != 0;
#endif
}

std::string_view OperandReader::read(ea_t ea, int n) {
#if GLIMRA_IDA_LEVEL == 7
  if (print_operand(text_.get(), ea, n, 0, nullptr) < 0 || text_->body == nullptr) return {};
  // The host removes the tags in place: the text is both source and target.
  tag_remove(text_.get(), text_->body, 0);
  return text_->body;
#else
  std::memset(buffer_, 0, sizeof buffer_);
  // The size passed is one short, which keeps the last byte for the terminator set below.
  if (!ua_outop2(ea, buffer_, sizeof buffer_ - 1, n, 0)) return {};
  tag_remove(buffer_, buffer_, 0);
  buffer_[sizeof buffer_ - 1] = '\0';
  return buffer_;
#endif
}

}  // namespace glimra
