// Every option of glimra-host, for every mode, as one table: each mode's
// parser reads its options from it (parse_arguments), --help lists them from
// it and a misspelt option is matched against it. A new option is one more
// row; a mode's parser then only says what the option's value means.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace glimra_host {

// What glimra-host does with a command line; a row names the modes that take
// its option (bits of ModeSet).
enum class Mode : unsigned {
  Run = 1,      // one run on one database
  Check = 2,    // --check-rules
  Scan = 4,     // --scan
  Merge = 8,    // --merge-results
  Worker = 16,  // --scan-worker: one file of a scan, started by the scan
};
using ModeSet = unsigned;
constexpr ModeSet operator|(Mode a, Mode b) { return static_cast<ModeSet>(a) | static_cast<ModeSet>(b); }
constexpr ModeSet operator|(ModeSet a, Mode b) { return a | static_cast<ModeSet>(b); }

enum class Option {
  Plugin,
  PluginsDir,
  Rules,
  Cursor,
  Select,
  Save,
  Raw,
  Base,
  Html,
  Listing,
  View,
  Hints,
  Serve,
  Port,
  Help,
  Version,
  CheckRules,
  Level,
  CheckFormat,
  List,
  Database,
  Scan,
  Jobs,
  Output,
  ScanFormat,
  FromList,
  Shard,
  MergeResults,
  ScanWorker,
  Timeout,
  MaxMemory,
  ResultWindow,
  ReportPeak,
  WithOutput,
  WithColours,
  Cache,
  JsonResults,
};

struct OptionInfo {
  Option id;
  const char* name;   // "--plugin"
  const char* alias;  // "-o"; nullptr for none
  // What follows it, as --help shows it: "PATH"; "" for a flag. A flag that
  // starts a mode shows the mode's arguments ("PATH...").
  const char* value;
  bool takes_value;
  ModeSet modes;
  // The only values it takes ("6|7"), or nullptr for any value.
  const char* choices;
  bool non_empty;    // an empty value is refused
  bool repeatable;   // may be given more than once in every mode
  const char* help;  // what it does, for --help; nullptr: not listed
};

// Every row, in the order --help lists them.
const std::vector<OptionInfo>& option_table();

// The rows of one mode, in table order.
std::vector<OptionInfo> options_of(Mode mode);

// The options of a one-database run (options_of(Mode::Run)).
const std::vector<OptionInfo>& host_options();

// Which mode the arguments (after the program name) ask for: the rule check
// when --check-rules stands before any "--", else the first of --scan,
// --merge-results and --scan-worker before it, else a one-database run.
Mode mode_of(const std::vector<std::string>& args);

// What a mode's command line holds besides its options.
struct ModeArguments {
  bool run_codes_given = false;             // a "--" was given
  std::vector<std::string> run_code_texts;  // after "--", as given
  std::vector<std::uint64_t> run_codes;     // the same, by number
};

// Takes one option with its value ("" for a flag) as given on the line;
// false with the error set when the value is not one the option takes.
using OptionTaker = std::function<bool(Option id, const std::string& value, std::string& error)>;
// Takes an argument that is not an option; false with the error set when the
// mode takes no more.
using OperandTaker = std::function<bool(const std::string& operand, std::string& error)>;

// Parses the arguments after the program name as `mode` takes them, left to
// right, handing each option and operand over as it comes. Checks what the
// table says: the option is one of the mode's, it has its value (not "--",
// not empty where refused, one of its choices), and it is given once (in the
// scan's modes a later value replaces an earlier one, so that a script can
// add options). Run codes follow "--" in the modes that run a plug-in. On a
// problem returns false with error set to one line (without the
// "glimra-host: " prefix).
bool parse_arguments(const std::vector<std::string>& args, Mode mode, const OptionTaker& take_option,
                     const OperandTaker& take_operand, ModeArguments& out, std::string& error);

// "unknown option ARG", with the nearest option of the mode suggested when
// ARG looks like a misspelling of one ("unknown option --plugn; did you mean
// --plugin?"), or when ARG joins an option and its value with '='.
std::string unknown_option_message(const std::string& arg, Mode mode = Mode::Run);

// An option's value that is not one it takes: `--jobs: "0" is not WHAT`.
std::string bad_value_message(const std::string& option, const std::string& value, const std::string& what);

// --rules makes the plug-in directory, so the two options exclude each other.
inline constexpr const char* rules_with_plugins_dir =
    "--rules and --plugins-dir cannot be given together (--rules makes the plug-in directory)";

}  // namespace glimra_host
