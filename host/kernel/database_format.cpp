/*
 * Tests the raw flag first, then the leading bytes; input too short for a mark matches none and
 * counts as a listing.
 */
#include "host/kernel/database_format.h"

namespace glimra_host {

DatabaseFormat database_format(std::string_view first_bytes, bool raw) {
  if (raw) return DatabaseFormat::Raw;
  // The literal is split because \x would take the hex digit E as well.
  if (first_bytes.substr(0, 4) == std::string_view("\x7f"
                                                   "ELF",
                                                   4))
    return DatabaseFormat::Elf;
  if (first_bytes.substr(0, 2) == "MZ") return DatabaseFormat::Pe;
  return DatabaseFormat::Listing;
}

}  // namespace glimra_host
