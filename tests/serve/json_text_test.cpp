// Database texts as the page's JSON carries them: bytes of any kind arrive
// whole, and nothing in them can end the string or the page's script.
#include "host/serve/json_text.h"

#include <gtest/gtest.h>

namespace glimra_host {
namespace {

TEST(JsonText, EveryByteArrivesAsOneCharacter) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"mov", "\"mov\""},
      {"", "\"\""},
      {"say \"hi\"\\", "\"say \\\"hi\\\"\\\\\""},
      {std::string("a\0b", 3), "\"a\\u0000b\""},
      {"tab\tline\n", "\"tab\\tline\\n\""},
      {"</script><b>&", "\"\\u003c/script\\u003e\\u003cb\\u003e\\u0026\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},  // UTF-8 goes through
      {"\xe2\x82\xac", "\"\xe2\x82\xac\""},
      {"\xff\xfe", "\"\\u00ff\\u00fe\""},             // not UTF-8: one character a byte
      {"\xc3", "\"\\u00c3\""},                        // a sequence cut short
      {"\xc0\xaf", "\"\\u00c0\\u00af\""},             // an overlong form
      {"\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""},  // a surrogate
      {"\x7f", "\"\\u007f\""},
  };
  for (const auto& [text, json] : cases) {
    std::string out;
    append_json_string(out, text);
    EXPECT_EQ(out, json);
  }
}

}  // namespace
}  // namespace glimra_host
