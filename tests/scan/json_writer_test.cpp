// The result lines' writer gives the bytes nlohmann-json's dump gives for
// the same values: the merge and the cache compare lines as bytes, and
// lines written before the writer must read the same.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "host/scan/json_writer.h"
#include "host/scan/result_json.h"

namespace {

using namespace glimra_host::scan;
using namespace std::string_literals;

// Checks JsonWriter by writing values with it and comparing the text, byte for byte, with the
// library's dump of the same values. This helper makes the reference text: indent -1 gives one
// compact line, false leaves non-ASCII characters unescaped, and the replace handler puts a
// replacement character where UTF-8 is invalid instead of throwing. The tests cover strings first,
// then numbers, addresses and nested containers.
std::string dumped(const Json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

TEST(JsonWriter, StringsAsTheDumpWritesThem) {
  // The s suffix on the control characters matters: without it the string would end at the
  // embedded nul and the bytes after it would go untested.
  const std::string cases[] = {
      "",
      "mov",
      "a \"quoted\" back\\slash",
      "controls \b\f\n\r\t \x01 \x1f \x7f and a nul \0 here"s,
      "valid UTF-8: \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
      "a lone continuation \x80 and a cut sequence \xe2\x82",
      "overlong \xc0\xaf, a surrogate \xed\xa0\x80, past U+10FFFF \xf4\x90\x80\x80",
      "ends in a cut sequence \xf0\x9f\x98",
  };
  for (const std::string& text : cases) {
    std::string out;
    JsonWriter writer(out);
    writer.string(text);
    EXPECT_EQ(out, dumped(Json(text))) << text;
  }
}

TEST(JsonWriter, NumbersAddressesAndNesting) {
  std::string out;
  JsonWriter writer(out);
  writer.begin_object();
  writer.key("empty");
  writer.begin_array();
  writer.end_array();
  writer.key("numbers");
  writer.begin_array();
  writer.number(0);
  writer.number(-1);
  // The lowest signed and the highest unsigned 64-bit values fit no common integer type, so the
  // writer must keep signedness apart.
  writer.number(std::numeric_limits<std::int64_t>::min());
  writer.number(std::numeric_limits<std::uint64_t>::max());
  writer.number(std::uint32_t{64});
  writer.end_array();
  writer.key("addresses");
  writer.begin_array();
  writer.hex(0);
  writer.hex(0x401000);
  writer.hex(std::numeric_limits<std::uint64_t>::max());
  writer.end_array();
  writer.key("runs");
  writer.begin_array();
  writer.begin_array();
  writer.null();
  writer.begin_array();
  writer.end_array();
  writer.end_array();
  writer.raw(R"({"kept":true})");
  writer.end_array();
  writer.key("last");
  writer.begin_object();
  writer.end_object();
  writer.end_object();

  // The comparison is of text, so key order counts too; the keys are set in the order in which
  // they were written above.
  Json expected;
  expected["empty"] = Json::array();
  expected["numbers"] = {0, -1, std::numeric_limits<std::int64_t>::min(),
                         std::numeric_limits<std::uint64_t>::max(), 64};
  expected["addresses"] = {"0x0", "0x401000", "0xffffffffffffffff"};
  // The library turns {{"kept", true}} into an object because its element is a pair that starts
  // with a string. The same object went to the writer as raw text, which must come out unchanged
  // after its comma.
  expected["runs"] = Json::array({Json::array({nullptr, Json::array()}), {{"kept", true}}});
  expected["last"] = Json::object();
  EXPECT_EQ(out, dumped(expected));
}

}  // namespace
