#include "host/scan/json_writer.h"

#include <charconv>

#include <nlohmann/json.hpp>

namespace glimra_host::scan {

namespace {

// Whether a string is written as its bytes between quotes: printable ASCII
// without a quote or backslash, which is what almost every string of a
// result is (addresses, mnemonics, digests).
bool plain(std::string_view text) {
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x80 || c == '"' || c == '\\') return false;
  }
  return true;
}

}  // namespace

void JsonWriter::separate() {
  if (comma_) out_ += ',';
}

void JsonWriter::begin_object() {
  separate();
  out_ += '{';
  comma_ = false;
}

void JsonWriter::end_object() {
  out_ += '}';
  comma_ = true;
}

void JsonWriter::begin_array() {
  separate();
  out_ += '[';
  comma_ = false;
}

void JsonWriter::end_array() {
  out_ += ']';
  comma_ = true;
}

void JsonWriter::key(std::string_view name) {
  string(name);
  out_ += ':';
  comma_ = false;
}

void JsonWriter::string(std::string_view text) {
  separate();
  comma_ = true;
  if (plain(text)) {
    out_ += '"';
    out_ += text;
    out_ += '"';
    return;
  }
  // Escapes and bytes that are not UTF-8 exactly as the reader's own dump
  // writes them: rare enough not to cost anything.
  out_ += nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void JsonWriter::unsigned_number(std::uint64_t value) {
  separate();
  comma_ = true;
  char text[24];
  out_.append(text, std::to_chars(text, text + sizeof text, value).ptr);
}

void JsonWriter::signed_number(std::int64_t value) {
  separate();
  comma_ = true;
  char text[24];
  out_.append(text, std::to_chars(text, text + sizeof text, value).ptr);
}

void JsonWriter::null() {
  separate();
  comma_ = true;
  out_ += "null";
}

void JsonWriter::hex(std::uint64_t address) {
  separate();
  comma_ = true;
  char text[24] = {'"', '0', 'x'};
  char* end = std::to_chars(text + 3, text + sizeof text - 1, address, 16).ptr;
  *end++ = '"';
  out_.append(text, end);
}

void JsonWriter::raw(std::string_view json) {
  separate();
  comma_ = true;
  out_ += json;
}

}  // namespace glimra_host::scan
