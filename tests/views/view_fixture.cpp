/*
 * Builds a fresh database on each call, so that a test may change its own, adding the items in
 * address order and then colouring them by their index in db.items, which an inserted item would
 * shift here and in the tests that expect these indexes.
 */
#include "tests/views/view_fixture.h"

#include <string>

namespace glimra_test {

glimra_host::Database sample_database() {
  using glimra_host::Function;
  glimra_host::Database db;
  db.bits = 32;
  db.low = 0x401000;
  db.end = 0x401100;
  db.entry = 0x401000;
  db.functions.push_back(Function{0x401000, 0x401010, "main"});
  db.functions.push_back(Function{0x401010, 0x401020, hostile_function_name});
  glimra_host::DatabaseBuilder build(db);
  build.add_code(0x401000, 1, "push", {"ebp"});
  build.add_code(0x401001, 2, "mov", {"ebp", "esp"});
  build.add_code(0x401003, 5, "call", {hostile_operand});
  build.add_code(0x401008, 1, "ret", {});
  build.add_code(0x401010, 1, "nop", {});
  // The length is given because the text holds a NUL, where a plain literal would end after 4
  // characters; all 11 are wanted.
  build.add_data(0x401020, 4, std::string("A&B\"\0\x1b[31m\xff", 11));
  build.add_data(0x401024, 4, "dd 0");
  db.items[0].colour = 0x0000ff;
  db.items[2].colour = 0x00ff00;
  db.items[3].colour = 0x0000ff;
  db.items[4].colour = 0xff0000;
  db.items[5].colour = 0x000080;
  return db;
}

}  // namespace glimra_test
