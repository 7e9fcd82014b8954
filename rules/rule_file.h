// The rule file "Glimra.kvt" in the host's plug-in directory: reading it and
// testing its section markers.
#pragma once

#include <string>
#include <string_view>

#include "rules/section_markers.h"

namespace glimra {

// The file's whole content, read as text: each carriage return and line feed
// pair becomes one line feed, every other byte stays as it is. When the file
// cannot be opened or read, prints "+ Configuration file "Glimra.kvt" could
// not be opened.\n" and returns an empty text.
std::string load_rule_file();

// Reads the file at path as load_rule_file does; false when it cannot be
// opened or read (only regular files are read, so a pipe cannot block).
bool read_rule_text(const std::string& path, std::string& text);

// Prints "+ Configuration file format is not conformant.\n" unless the
// markers conform. Reads the text in place (a large rule file is not held
// twice) and never changes it.
void check_section_markers(std::string_view text);

}  // namespace glimra
