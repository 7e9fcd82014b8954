/*
 * Writes a Database as listing text in the form the reader takes: the width and range first, then
 * functions, items and finally colours, which refer to items by their start address. The text
 * gathers in a buffer that is handed to the caller's sink in pieces of about 1 MiB, each ending at
 * a line end. Operands are split again with the reader's own function before they are written, and
 * content that the format cannot carry ends the writing with an error.
 */
#include "host/listing/listing_writer.h"

#include <vector>

#include "host/listing/listing_reader.h"
#include "host/listing/numbers.h"

namespace glimra_host {

namespace {

bool needs_quotes(std::string_view text) {
  // An empty text without quotes would leave no field at all, and the first operand would be read
  // as the mnemonic.
  if (text.empty()) return true;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || c == '"' || c == '\\') return true;
  }
  return false;
}

// Whether the operands, written after the mnemonic, read back as themselves.
bool operands_read_back(const std::vector<std::string>& operands, const std::string& joined,
                        std::vector<std::string_view>& scratch) {
  // A newline would end the line early, and a final carriage return would be dropped as part of
  // the line ending.
  if (joined.find('\n') != std::string::npos) return false;
  if (!joined.empty() && joined.back() == '\r') return false;
  split_operands(joined, scratch);
  // An operand "a, b" without brackets comes back as two, and a single empty operand comes back as
  // none, so both are refused.
  if (scratch.size() != operands.size()) return false;
  for (std::size_t i = 0; i < operands.size(); ++i)
    if (scratch[i] != operands[i]) return false;
  return true;
}

// Collects the text and hands it on whenever a good piece has gathered.
class Output {
 public:
  explicit Output(const TextSink& sink) : sink_(sink) { text_.reserve(limit + 4096); }
  std::string& text() { return text_; }
  bool line_done() {
    text_ += '\n';
    // The sink is called only when the limit is reached; its refusal comes back as false and stops
    // the writer.
    return text_.size() < limit || flush();
  }
  bool flush() {
    if (text_.empty()) return true;
    bool ok = sink_(text_);
    text_.clear();
    return ok;
  }

 private:
  static constexpr std::size_t limit = 1 << 20;
  // Only a reference, so the sink must outlive this object.
  const TextSink& sink_;
  std::string text_;
};

}  // namespace

void append_text_field(std::string& out, std::string_view text) {
  if (!needs_quotes(text)) {
    out.append(text);
    return;
  }
  static const char digits[] = "0123456789abcdef";
  out += '"';
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte >= 0x7F) {
      // Two digits are written even for small values, because the reader accepts \x only with two.
      out += "\\x";
      out += digits[byte >> 4];
      out += digits[byte & 0xF];
    } else {
      out += c;
    }
  }
  out += '"';
}

bool write_listing(const Database& db, const TextSink& sink, std::string& error) {
  Output output(sink);
  // Refers to the buffer inside output, which is emptied but never replaced, so it stays valid
  // across flushes.
  std::string& out = output.text();
  // The reader demands the width before any other directive.
  out += db.bits == 32 ? "bits 32\n" : "bits 64\n";
  out += "inf ";
  append_hex(out, db.low);
  out += ' ';
  append_hex(out, db.end);
  out += '\n';
  if (db.entry) {
    out += "entry ";
    append_hex(out, *db.entry);
    out += '\n';
  }
  for (const Function& function : db.functions) {
    out += "func ";
    append_hex(out, function.start);
    out += ' ';
    append_hex(out, function.end);
    // The name is optional for the reader, so an empty one is simply left out.
    if (!function.name.empty()) {
      out += ' ';
      append_text_field(out, function.name);
    }
    if (!output.line_done()) return false;
  }

  std::string joined;
  std::vector<std::string_view> scratch;
  for (std::size_t i = 0; i < db.items.size(); ++i) {
    const Item& item = db.items[i];
    out += item.kind == ItemKind::Code ? "code " : "data ";
    append_hex(out, item.start);
    out += ' ';
    append_decimal(out, item.size);
    std::string_view text = item_text(db, item);
    // The mnemonic is required, so even an empty one is written, as a pair of quotes; an empty
    // data text is left out.
    if (item.kind == ItemKind::Code) {
      out += ' ';
      append_text_field(out, text);
      std::vector<std::string> operands = item_operands(db, i);
      joined.clear();
      for (std::size_t n = 0; n < operands.size(); ++n) {
        // The blank after the comma is trimmed again on reading.
        if (n > 0) joined += ", ";
        joined += operands[n];
      }
      if (!operands_read_back(operands, joined, scratch)) {
        error = "the operands of the item at " + hex_number(item.start) + " cannot be written in a listing";
        return false;
      }
      if (!joined.empty()) {
        out += ' ';
        out += joined;
      }
    } else if (!text.empty()) {
      out += ' ';
      append_text_field(out, text);
    }
    if (!output.line_done()) return false;
  }

  for (const Item& item : db.items) {
    // Tested before the range check, so an item without a colour is not reported as an error.
    if (item.colour == no_colour) continue;
    if (item.colour > 0xFFFFFF) {
      error = "the colour " + hex_number(item.colour) + " of the item at " + hex_number(item.start) +
              " is not a listing colour (0 to 0xffffff)";
      return false;
    }
    out += "colour ";
    append_hex(out, item.start);
    out += ' ';
    append_hex(out, item.colour);
    if (!output.line_done()) return false;
  }
  // Hands over the last piece, which has not reached the limit and would otherwise be lost.
  return output.flush();
}

bool listing_text(const Database& db, std::string& text, std::string& error) {
  text.clear();
  return write_listing(
      db,
      [&](std::string_view piece) {
        text.append(piece);
        // This sink never refuses, so false from here means that the database holds something a
        // listing cannot express.
        return true;
      },
      error);
}

bool save_listing(const Database& db, const std::string& path, std::string& error) {
  std::string reason;
  bool ok = replace_file(
      path, [&](const TextSink& sink, std::string& why) { return write_listing(db, sink, why); }, reason);
  if (!ok) error = path + ": could not save: " + reason;
  return ok;
}

}  // namespace glimra_host
