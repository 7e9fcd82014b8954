// Writing a file from code that renders into a std::ostream (the views):
// the same replacing and writing through as replace_file, with the stream
// buffered in large pieces.
#pragma once

#include <functional>
#include <ostream>
#include <string>

namespace glimra_host {

// Draws the content into `out`; `terminal` says the file is a terminal. May
// throw: the exception's text is the failure's reason.
using StreamRender = std::function<void(std::ostream& out, bool terminal)>;

// Writes what render draws to `path` as replace_file_for does. On failure
// the target stays as it was and `reason` says why (the system's error text,
// or the text of what render threw).
bool write_stream_file(const std::string& path, const StreamRender& render, std::string& reason);

}  // namespace glimra_host
