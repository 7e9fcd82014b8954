// Reading a rule file for the check as the plug-in reads its own: the bytes
// as they are, with each carriage return and line feed pair made one line
// feed.
#pragma once

#include <string>

namespace glimra_check {

// False with error set (a reason, without the path) when the file cannot be
// read. Only a regular file is read: a FIFO or a device could block or never
// end.
bool read_rule_file(const std::string& path, std::string& text, std::string& error);

}  // namespace glimra_check
