// The scan's result lines: one JSON object a line, its keys in a fixed order
// so that equal results are equal bytes.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace glimra_host::scan {

using Json = nlohmann::ordered_json;

// Raised whenever the layout of a result line changes. The merge reads
// every version from oldest_result_version on.
constexpr int result_version = 2;
constexpr int oldest_result_version = 1;

// What became of one file: each its own value of the "outcome" key.
enum class Outcome { Scanned, Failed, Timeout, OutOfMemory, Crashed };
inline constexpr const char* outcome_names[] = {"scanned", "failed", "timeout", "out-of-memory", "crashed"};
inline const char* outcome_name(Outcome outcome) { return outcome_names[static_cast<int>(outcome)]; }

// The keys of a result line after "version" and the path's keys, in order:
// a file scanned, a file not scanned, and one whose worker crashed (its
// signal's number).
inline constexpr const char* scanned_keys[] = {"outcome",        "sha256",       "format",    "architecture",
                                               "address_width",  "instructions", "functions", "banner",
                                               "function_table", "runs"};
inline constexpr const char* failure_keys[] = {"outcome", "error"};
inline constexpr const char* crash_keys[] = {"outcome", "signal", "error"};
// The same in version 1, which had no outcome: a line with "error" failed.
inline constexpr const char* scanned_keys_1[] = {"sha256",       "format",    "architecture", "address_width",
                                                 "instructions", "functions", "banner",       "runs"};
inline constexpr const char* failure_keys_1[] = {"error"};

// "0x" and lower-case hexadecimal digits.
std::string hex_address(std::uint64_t address);
// A colour 0xBBGGRR as "0x" and six lower-case hexadecimal digits.
std::string hex_colour(std::uint32_t colour);

// One line of text (with its line feed). Bytes that are not UTF-8 become
// U+FFFD, so that every line is valid JSON.
std::string result_line(const Json& result);

// Sets a result's "path". A name is bytes and need not be UTF-8: "path" then
// holds it with U+FFFD for the bytes that are not, so that it stays readable,
// and "path_bytes" follows with every byte of the name as two lower-case
// hexadecimal digits, so that the name is kept exactly.
void put_path(Json& result, const std::string& path);

// The text the keys of put_path become in a result line, each followed by a
// comma: what a line about this path holds after its version.
std::string path_keys(const std::string& path);

// The name a result line is about ("path_bytes" when it has one, else
// "path"). False when "path" is not a string, or "path_bytes" is not the
// hexadecimal form of a name that "path" shows.
bool path_of(const Json& result, std::string& path);

// The line of a file that could not be scanned: its path, its outcome (not
// Scanned), the signal that ended its worker (Crashed only) and the one-line
// reason.
std::string failure_line(const std::string& path, Outcome outcome, const std::string& reason, int signal = 0);

}  // namespace glimra_host::scan
