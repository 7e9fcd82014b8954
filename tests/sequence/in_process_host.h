// Opens the stand-in host's session in-process on a FakeDatabase, for the
// width and interface level of the plug-in objects the test is linked with.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "host/kernel/database.h"
#include "host/kernel/kernel.h"
#include "shell/host_binding/build_config.h"
#include "tests/sequence/reference_matcher.h"

namespace glimra_test {

constexpr unsigned plugin_bits = glimra::ea64 ? 64 : 32;
constexpr Level plugin_level = glimra::ida7 ? Level::Current : Level::Legacy;

inline glimra_host::Session& open_fake_session(const FakeDatabase& fake) {
  glimra_host::Database db;
  db.bits = fake.bits;
  db.low = fake.low;
  db.end = fake.end;
  glimra_host::DatabaseBuilder builder(db);
  for (const FakeItem& item : fake.items) {
    if (item.code) {
      builder.add_code(item.start, item.size, item.text, {});
    } else {
      builder.add_data(item.start, item.size, item.text);
    }
  }
  glimra_host::open_session(std::move(db), plugin_bits, glimra::ida7 ? 7 : 6);
  return glimra_host::host_session();
}

// Items of two bytes each from `base` on: "=text" is a data item, anything
// else an instruction with that mnemonic. The database ends after the last.
inline FakeDatabase item_row(const std::vector<std::string>& row, std::uint64_t base = 0x100) {
  FakeDatabase db;
  db.bits = plugin_bits;
  db.low = base;
  std::uint64_t a = base;
  for (const std::string& text : row) {
    const bool data = !text.empty() && text[0] == '=';
    db.items.push_back({a, 2, !data, data ? text.substr(1) : text});
    a += 2;
  }
  db.end = a;
  return db;
}

// An address as this library prints it.
inline std::string printed(std::uint64_t address) {
  char text[32];
  if (glimra::ea64) {
    std::snprintf(text, sizeof text, "%#llx", static_cast<unsigned long long>(address));
  } else {
    std::snprintf(text, sizeof text, "%#08x", static_cast<unsigned int>(address));
  }
  return text;
}

}  // namespace glimra_test
