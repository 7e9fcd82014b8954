// Writing a Database as a listing in the canonical form: bits, inf, entry,
// then func lines, item lines and colour lines, each in ascending address
// order; numbers as lower-case 0x hexadecimal except SIZE in decimal; texts
// quoted only when they must be. The text reads back to the same database.
#pragma once

#include <string>
#include <string_view>

#include "host/files/file_replace.h"
#include "host/kernel/database.h"

namespace glimra_host {

// Hands the canonical text to sink in pieces, in order. False when sink
// refuses a piece, or when db holds what a listing cannot say (operands that
// would read back differently, a colour above 0xffffff); error then says what.
bool write_listing(const Database& db, const TextSink& sink, std::string& error);

// The whole canonical text at once, for small databases.
bool listing_text(const Database& db, std::string& text, std::string& error);

// Saves db as a listing at path by way of a temporary file beside it. On
// failure the file at path is untouched and error is one line
// "PATH: could not save: reason".
bool save_listing(const Database& db, const std::string& path, std::string& error);

// Appends a MNEMONIC, TEXT or NAME field: the text itself when it is a
// non-empty word of printable ASCII without quote or backslash, else a quoted
// string with the escapes \" \\ \t and \xHH.
void append_text_field(std::string& out, std::string_view text);

}  // namespace glimra_host
