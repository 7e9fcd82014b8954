// Whether a file can be a plug-in library of this platform at all, told
// from its headers before anything is read from its name: a missing,
// unreadable or foreign file is reported as what it is, not as a plug-in of
// the wrong width or level.
#pragma once

#include <string>

namespace glimra_host {

// True when PATH is a readable shared library for this platform's machine
// (an ELF shared object of this word size and machine; on Windows a PE DLL
// of this machine). Otherwise false with error set to one line that names
// the file and says what it is instead.
bool check_plugin_file(const std::string& path, std::string& error);

}  // namespace glimra_host
