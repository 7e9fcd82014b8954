/*
 * Walks the items and then the functions, comparing each with the one before it, and aborts at the
 * first broken rule. Earlier checks keep the arithmetic of later ones from wrapping, so their
 * order matters.
 */
#include "fuzz/database_checks.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace glimra_fuzz {

void check_database_shape(const glimra_host::Database& db, const char* target) {
  auto check = [target](bool condition, const char* what) {
    if (!condition) {
      std::fprintf(stderr, "%s: %s\n", target, what);
      std::abort();
    }
  };
  check(db.bits == 32 || db.bits == 64, "width neither 32 nor 64");
  const std::uint64_t top = db.bits == 32 ? 0xFFFFFFFFu : UINT64_MAX;
  check(db.low <= db.end && db.end <= top, "bad address range");
  if (db.entry) check(*db.entry <= top, "entry beyond the width");
  for (std::size_t i = 0; i < db.items.size(); ++i) {
    const auto& item = db.items[i];
    check(item.size > 0, "item of size 0");
    // The start is tested first so that the subtraction cannot wrap: with an end of 0x1000, an
    // item at 0xFF0 may have size 0x10 at most.
    check(item.start >= db.low && item.start <= db.end && item.size <= db.end - item.start,
          "item outside the range");
    if (i > 0) {
      const auto& before = db.items[i - 1];
      check(before.start + before.size <= item.start, "items overlap or are out of order");
    }
    check(item.text < db.texts.size(), "item text out of the table");
    check(item.colour == glimra_host::no_colour || item.colour <= 0xFFFFFF, "bad colour");
  }
  for (std::size_t i = 0; i < db.functions.size(); ++i) {
    const auto& function = db.functions[i];
    // The end is exclusive, so at 32 bits it may be 0x100000000, one past the top.
    check(function.start < function.end && function.end - 1 <= top, "bad function range");
    if (i > 0) check(db.functions[i - 1].end <= function.start, "functions overlap");
  }
}

}  // namespace glimra_fuzz
