// JSON text written as it is produced, without building a tree of values
// first: a result line holds a string for every hit, and a tree of them
// costs far more than the text. The text is what nlohmann-json's dump()
// gives for the same values (no spaces, bytes that are not UTF-8 as
// U+FFFD), so a line reads the same whichever way it was written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace glimra_host::scan {

class JsonWriter {
 public:
  // Appends to out, which must outlive the writer.
  explicit JsonWriter(std::string& out) : out_(out) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // The key of the next value in an object.
  void key(std::string_view name);

  void string(std::string_view text);
  // Any integer, in decimal.
  template <typename Integer>
  requires std::is_integral_v<Integer>
  void number(Integer value) {
    if constexpr (std::is_signed_v<Integer>) signed_number(value);
    else unsigned_number(value);
  }
  void null();
  // A string "0x" and lower-case hexadecimal digits.
  void hex(std::uint64_t address);
  // A value that is already JSON text.
  void raw(std::string_view json);

 private:
  // The comma before a value that is not the first of its object or array.
  void separate();
  void signed_number(std::int64_t value);
  void unsigned_number(std::uint64_t value);

  std::string& out_;
  bool comma_ = false;
};

}  // namespace glimra_host::scan
