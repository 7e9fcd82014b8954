// The glimra-host command line:
//   glimra-host [OPTIONS] DATABASE [OPTIONS] [-- RUN_CODE ...]
// Parsing checks the form of every option; whether the addresses fit the
// database's width can only be checked once the database is open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace glimra_host {

struct AddressOption {
  std::uint64_t value = 0;
  std::string text;  // as given, for messages
};

struct Database;

struct CommandLine {
  std::string database;
  std::optional<std::string> plugin;       // --plugin PATH
  std::optional<std::string> plugins_dir;  // --plugins-dir DIR
  // --cursor ADDR and --select RANGE as given; an address may be a function
  // name, so they are resolved once the database is open
  // (resolve_address_options), which fills cursor and select_start/_end.
  std::optional<std::string> cursor_text;
  std::optional<std::string> select_text;
  std::optional<AddressOption> cursor;
  std::optional<AddressOption> select_start;
  std::optional<AddressOption> select_end;
  std::optional<std::string> save;       // --save FILE
  std::optional<std::string> raw_arch;   // --raw ARCH
  std::optional<AddressOption> base;     // --base ADDR
  std::optional<std::string> html;       // --html FILE
  std::optional<std::string> listing;    // --listing FILE
  std::optional<std::string> json;       // --json FILE
  bool with_output = false;              // --with-output (with --json)
  bool with_colours = false;             // --with-colours (with --json)
  std::optional<std::string> view_text;  // --view RANGE, resolved with the others
  std::optional<AddressOption> view_start;
  std::optional<AddressOption> view_end;
  bool hints = false;                 // --hints
  bool serve = false;                 // --serve
  std::optional<std::uint16_t> port;  // --port N (with --serve)
  std::optional<std::string> rules;   // --rules FILE
  bool help = false;                  // --help, -h
  bool version = false;               // --version
  // Run codes as 64-bit two's complement values (-1 is all ones); each
  // interface level narrows them as C converts.
  std::vector<std::uint64_t> run_codes;
  bool run_codes_given = false;  // a "--" stood on the line
};

// Parses the arguments after the program name. On a problem returns false
// with error set to one line (without the "glimra-host: " prefix).
bool parse_command_line(const std::vector<std::string>& args, CommandLine& line, std::string& error);

// Resolves --cursor, --select and --view by the address grammar of
// address_text.h (numbers, function names, NAME+OFF; a function's name as a
// range) and checks that every address fits the database's width; error
// names the option (and, for a width, the database).
bool resolve_address_options(CommandLine& line, const Database& db, std::string& error);

// A run code: decimal digits, possibly after a minus sign, whose magnitude
// fits 64 bits; the value taken modulo 2^64.
std::optional<std::uint64_t> parse_run_code(const std::string& text);

// The run code as each interface level receives it: an unsigned integer of
// pointer width (IDA 7 level), a 32-bit signed integer (IDA 6 level).
inline std::size_t run_code_ida7(std::uint64_t code) { return static_cast<std::size_t>(code); }
inline int run_code_ida6(std::uint64_t code) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(code));
}

}  // namespace glimra_host
