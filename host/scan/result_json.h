// The scan's result lines: one JSON object a line, its keys in a fixed order
// so that equal results are equal bytes.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace glimra_host::scan {

using Json = nlohmann::ordered_json;

// Raised whenever the layout of a result line changes.
constexpr int result_version = 1;

// "0x" and lower-case hexadecimal digits.
std::string hex_address(std::uint64_t address);
// A colour 0xBBGGRR as "0x" and six lower-case hexadecimal digits.
std::string hex_colour(std::uint32_t colour);

// One line of text (with its line feed). Bytes that are not UTF-8 become
// U+FFFD, so that every line is valid JSON.
std::string result_line(const Json& result);

// The line of a file that could not be scanned: its path and the host's
// one-line reason.
std::string failure_line(const std::string& path, const std::string& reason);

}  // namespace glimra_host::scan
