#include "host/kernel/kernel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace glimra_host {

std::uint64_t HostCallCounts::total() const {
  return next_head + prev_head + get_flags + mnemonic + decode + operand + tag_remove + get_func +
         get_colour + set_colour + del_colour + message + cursor + selection + other_request + idadir;
}

namespace {

// The colour code the host puts after its tag bytes around an operand.
constexpr char operand_colour_code = '\x05';

// The operand texts of the item at index, decoded once for any number of
// questions about that item in a row.
const std::vector<std::string>& operands_of(Session& session, std::size_t index) {
  if (session.operands_item != index) {
    item_operands_into(session.db, index, session.operands);
    session.operands_item = index;
  }
  return session.operands;
}

}  // namespace

bool next_item_start_searched(Session& session, std::uint64_t ea, std::uint64_t limit, std::uint64_t& found) {
  const auto& items = session.db.items;
  const std::size_t hint = session.item_hint;
  std::size_t next;
  if (hint < items.size() && items[hint].start == ea) {
    next = hint + 1;
  } else {
    // The first item whose start is above ea.
    next = ea == UINT64_MAX ? items.size() : first_item_at_or_after(session.db, ea + 1);
  }
  if (next >= items.size() || items[next].start >= limit) return false;
  session.item_hint = next;
  found = items[next].start;
  return true;
}

flags_t item_flags_searched(Session& session, std::uint64_t ea) {
  const std::size_t index = item_index_at(session, ea);
  if (index == no_item) return 0;
  const Item& item = session.db.items[index];
  if (item.start != ea) return FF_TAIL;
  return item.kind == ItemKind::Code ? FF_CODE : FF_DATA;
}

ssize_t fill_mnemonic_searched(Session& session, std::uint64_t ea, host_string* out) {
  const std::size_t index = item_index_at(session, ea);
  if (index == no_item) return fail_host_string(out);
  const Item& item = session.db.items[index];
  if (item.start != ea) return fail_host_string(out);
  if (const ShortText* text = short_text_for(session, item, out)) return fill_short_text(*text, out);
  return fill_host_string(out, c_text(item_text(session.db, item)));
}

std::size_t item_index_near_hint(Session& session, std::uint64_t ea) {
  const auto& items = session.db.items;
  std::size_t hint = session.item_hint;
  if (hint >= items.size()) {
    auto found = item_index_holding(session.db, ea);
    if (!found) return no_item;
    session.item_hint = *found;
    return *found;
  }
  // The item at index is the last whose start is at or below ea: it is the
  // answer when it reaches ea.
  auto answer = [&](std::size_t index) {
    if (ea - items[index].start >= items[index].size) return no_item;
    session.item_hint = index;
    return index;
  };
  // Lookups mostly move forward a little from the last one (a plug-in
  // colours or reads the hits of a scan in address order, a few dozen items
  // apart at most). Stepping over those items one by one reads memory in
  // order and mispredicts once, where a search would jump and mispredict
  // at every step.
  if (items[hint].start <= ea) {
    constexpr std::size_t step_over = 32;
    const std::size_t stop = std::min(items.size(), hint + step_over);
    std::size_t next = hint + 1;
    while (next < stop && items[next].start <= ea) ++next;
    if (next == items.size() || items[next].start > ea) return answer(next - 1);
    hint = next - 1;
  }
  // Further away, search outward from the hint, doubling the step, before
  // bisecting: a lookup costs the log of the distance moved, not of the
  // table's size.
  std::size_t low = 0;
  std::size_t high = items.size();  // the answer's index lies in [low, high)
  if (items[hint].start <= ea) {
    low = hint;
    for (std::size_t step = 1; hint + step < items.size(); step *= 2) {
      if (items[hint + step].start > ea) {
        high = hint + step;
        break;
      }
      low = hint + step;
    }
  } else {
    high = hint;
    for (std::size_t step = 1; step <= hint; step *= 2) {
      if (items[hint - step].start <= ea) {
        low = hint - step;
        break;
      }
      high = hint - step;
    }
  }
  // The last item in [low, high) whose start is at or below ea.
  auto it = std::upper_bound(items.begin() + static_cast<std::ptrdiff_t>(low),
                             items.begin() + static_cast<std::ptrdiff_t>(high), ea,
                             [](std::uint64_t a, const Item& item) { return a < item.start; });
  if (it == items.begin()) return no_item;
  return answer(static_cast<std::size_t>(it - items.begin()) - 1);
}

bool prev_item_start(Session& session, std::uint64_t ea, std::uint64_t limit, std::uint64_t& found) {
  const auto& items = session.db.items;
  std::size_t hint = session.item_hint;
  std::size_t after;  // index of the first item whose start is at or above ea
  if (hint < items.size() && items[hint].start == ea) {
    after = hint;
  } else {
    after = first_item_at_or_after(session.db, ea);
  }
  if (after == 0 || items[after - 1].start < limit) return false;
  session.item_hint = after - 1;
  found = items[after - 1].start;
  return true;
}

namespace {

// The item that starts at ea, if any.
const Item* item_starting_at(Session& session, std::uint64_t ea) {
  auto index = locate_item(session, ea);
  if (!index) return nullptr;
  const Item& item = session.db.items[*index];
  return item.start == ea ? &item : nullptr;
}

const ShortText* short_text_of(const Session& session, const Item& item) {
  if (item.text >= session.short_texts.size()) return nullptr;
  const ShortText& text = session.short_texts[item.text];
  return text.size != ShortText::long_text ? &text : nullptr;
}

}  // namespace

std::optional<std::string_view> mnemonic_at(Session& session, std::uint64_t ea) {
  const Item* item = item_starting_at(session, ea);
  if (item == nullptr) return std::nullopt;
  if (const ShortText* text = short_text_of(session, *item)) return std::string_view(text->bytes, text->size);
  return c_text(item_text(session.db, *item));
}

ssize_t fail_host_string(host_string* out) {
  out->length = 0;
  if (out->body != nullptr && out->capacity > 0) out->body[0] = '\0';
  return -1;
}

std::optional<std::string_view> operand_at(Session& session, std::uint64_t ea, int n) {
  auto index = locate_item(session, ea);
  if (!index || n < 0) return std::nullopt;
  const Item& item = session.db.items[*index];
  if (item.start != ea) return std::nullopt;
  const std::vector<std::string>& all = operands_of(session, *index);
  if (static_cast<std::size_t>(n) >= all.size()) return std::nullopt;
  return c_text(all[static_cast<std::size_t>(n)]);
}

bool decode_at(Session& session, std::uint64_t ea, insn_t& out) {
  out = insn_t{};
  out.ea = ea;
  auto index = locate_item(session, ea);
  if (!index) return false;
  const Item& item = session.db.items[*index];
  if (item.start != ea || item.kind != ItemKind::Code) return false;
  out.size = static_cast<std::uint16_t>(std::min<std::uint64_t>(item.size, 0xFFFF));
  std::size_t count = std::min<std::size_t>(operands_of(session, *index).size(), UA_MAXOP);
  for (std::size_t i = 0; i < UA_MAXOP; ++i) {
    out.ops[i].n = static_cast<std::uint8_t>(i);
    out.ops[i].type = i < count ? 1 : 0;
  }
  return true;
}

namespace {

bool is_tag_byte(char c) { return c == COLOR_ON || c == COLOR_OFF || c == COLOR_ESC; }

// Writes the tagged text to out, which holds tagged_size(text) bytes.
void write_tagged(std::string_view text, char* out) {
  *out++ = COLOR_ON;
  *out++ = operand_colour_code;
  for (char c : text) {
    if (is_tag_byte(c)) *out++ = COLOR_ESC;
    *out++ = c;
  }
  *out++ = COLOR_OFF;
  *out = operand_colour_code;
}

std::size_t tagged_size(std::string_view text) {
  std::size_t size = text.size() + 4;
  for (char c : text) size += is_tag_byte(c) ? 1 : 0;
  return size;
}

}  // namespace

std::string tag_operand(std::string_view text) {
  std::string tagged(tagged_size(text), '\0');
  write_tagged(text, tagged.data());
  return tagged;
}

ssize_t fill_tagged_operand(host_string* out, std::string_view text) {
  const std::size_t size = tagged_size(text);
  if (!reserve_host_string(out, size)) return -1;
  write_tagged(text, out->body);
  out->body[size] = '\0';
  out->length = size;
  return static_cast<ssize_t>(size);
}

std::size_t remove_tags_into(const char* text, char* out) {
  std::size_t length = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == COLOR_ON || *p == COLOR_OFF) {
      if (*++p == '\0') break;  // the code byte goes with its tag
    } else if (*p == COLOR_ESC) {
      if (*++p == '\0') break;
      out[length++] = *p;
    } else {
      out[length++] = *p;
    }
  }
  out[length] = '\0';
  return length;
}

std::string remove_tags(const char* text) {
  std::string plain(std::strlen(text), '\0');
  plain.resize(remove_tags_into(text, plain.data()));
  return plain;
}

bool reserve_host_string(host_string* out, std::size_t length) {
  if (out->body != nullptr && out->capacity >= length + 1) return true;
  const std::size_t capacity = std::max(length + 1, sizeof(ShortText));
  void* grown = std::realloc(out->body, capacity);
  if (grown == nullptr) return false;
  out->body = static_cast<char*>(grown);
  out->capacity = capacity;
  return true;
}

ssize_t fill_host_string(host_string* out, std::string_view text) {
  if (!reserve_host_string(out, text.size())) return -1;
  if (!text.empty()) std::memcpy(out->body, text.data(), text.size());
  out->body[text.size()] = '\0';
  out->length = text.size();
  return static_cast<ssize_t>(text.size());
}

void copy_to_buffer(std::string_view text, char* buffer, std::size_t size) {
  if (buffer == nullptr || size == 0) return;
  std::size_t n = std::min(text.size(), size - 1);
  if (n > 0) std::memmove(buffer, text.data(), n);
  buffer[n] = '\0';
}

void print_output(Session& session, std::string_view text) {
  if (session.output) session.output(text);
  else session.output_text.append(text);
}

}  // namespace glimra_host
