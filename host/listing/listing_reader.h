// Reading a listing file into a Database. A listing is a text file with one
// directive a line (bits, inf, entry, func, code, data, colour); any line that
// breaks the format stops the load with one message that names the line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "host/kernel/database.h"

namespace glimra_host {

struct ListingError {
  std::size_t line = 0;  // 1-based; 0 when the problem is the file as a whole
  std::string message;
};

// Builds db from the listing text. On a problem returns false with error set;
// db is then unspecified.
bool read_listing(std::string_view text, Database& db, ListingError& error);

// Reads the listing file at path. On a problem returns false with error set
// to one line "PATH:LINE: message" (or "PATH: message").
bool load_listing_file(const std::string& path, Database& db, std::string& error);

// The same from a regular file already open (the descriptor stays open), or
// from a text already read; path only names the file in messages.
bool load_listing_descriptor(int fd, const std::string& path, Database& db, std::string& error);
bool load_listing_text(std::string_view text, const std::string& path, Database& db, std::string& error);

// Splits the operand part of a code line at the commas that stand outside
// [], () and {}, and trims each operand of blanks and tabs. An empty text has
// no operands.
void split_operands(std::string_view text, std::vector<std::string_view>& operands);

}  // namespace glimra_host
