// What `glimra-host --version` prints: the host's version, then for each
// plug-in it would load the banner line that the plug-in prints when it
// starts.
#pragma once

#include <optional>
#include <string>

namespace glimra_host {

extern const char* const host_version;

// Loads the plug-in, starts it against an empty database of its address
// width (so that it reads no database), and returns the first non-blank
// line it printed, without the line feed ("" when it printed none). Stops
// and unloads it again. On a problem returns false with error set.
bool plugin_banner_line(const std::string& plugin_path, std::string& banner, std::string& error);

// The lines of --version: "glimra-host VERSION", then "PATH: BANNER" for the
// given plug-in, or for both default plug-ins (32- and 64-bit databases)
// when none is given. Returns false with error set when a plug-in does not
// load; the lines before it are in out.
bool version_report(const std::optional<std::string>& plugin_path, std::string& out, std::string& error);

}  // namespace glimra_host
