// Which loader builds a database from a file, told by the file's first bytes
// alone, whatever its name: the one place that tells a listing from a binary.
#pragma once

#include <string_view>

namespace glimra_host {

enum class DatabaseFormat { Listing, Elf, Pe, Raw };

// Raw when a raw architecture is given (the file is then loaded flat, whatever
// its bytes); ELF when the bytes start with "\x7fELF", PE when with "MZ";
// else a listing. The first four bytes are enough.
DatabaseFormat database_format(std::string_view first_bytes, bool raw);

}  // namespace glimra_host
