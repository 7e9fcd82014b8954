// JSON strings of the page's answers. Database texts are bytes: valid UTF-8
// goes through as it is, any other byte becomes the character of the same
// number (as Latin-1 reads it), so that every text reaches the page whole.
#pragma once

#include <string>
#include <string_view>

namespace glimra_host {

// Appends text as a quoted JSON string.
void append_json_string(std::string& out, std::string_view text);

}  // namespace glimra_host
