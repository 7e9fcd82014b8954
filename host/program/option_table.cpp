/*
 * Turns the command line into options, operands and run codes, driven by one table of options.
 * parse_arguments needs the mode before it starts, which mode_of finds by looking through the same
 * arguments for a word that selects one. It then checks what the table can check and hands each
 * option and operand to the caller's functions, which give them their meaning; run codes after
 * "--" go into ModeArguments. When an option is refused, the message functions search the table
 * again, to say which mode it belongs to or which name was probably meant. The help text is drawn
 * from the same table.
 */
#include "host/program/option_table.h"

#include <algorithm>

#include "host/binary/raw_architectures.h"
#include "host/program/nearest_word.h"
#include "host/program/run_code_names.h"

namespace glimra_host {

namespace {

constexpr ModeSet run_and_scan = Mode::Run | Mode::Scan | Mode::Worker;

// The --raw names, as the table's choices hold them.
const std::string& raw_choices() {
  // The table's row for --raw keeps a c_str() pointer into this string, so it has to be static and
  // unchanging; a temporary would leave the pointer dangling.
  static const std::string choices = raw_architecture_list("|", "|");
  return choices;
}

// "6|7" with the separator ", " becomes "6, 7". The table keeps choices with bars for is_choice,
// and they are rewritten like this for people.
std::string joined_choices(std::string choices, const char* separator) {
  std::string out;
  for (char c : choices) {
    if (c == '|') out += separator;
    else out += c;
  }
  return out;
}

const std::string& raw_help() {
  static const std::string help =
      "load DATABASE as one flat executable range; ARCH: " + joined_choices(raw_choices(), ", ");
  return help;
}

struct ModeInfo {
  Mode mode;
  const char* name;  // in messages: "an option of NAME"
  bool later_wins;   // a repeated option replaces the earlier value
  bool run_codes;    // run codes may follow "--"
};

const ModeInfo modes[] = {
    {Mode::Run, "a one-database run", false, true},
    {Mode::Check, "--check-rules", false, false},
    {Mode::Scan, "--scan", true, true},
    {Mode::Merge, "--merge-results", true, false},
    {Mode::Worker, "--scan-worker", true, true},
};

// The run row stands first in modes because it is also the answer for a mode that has no row. A
// new mode therefore needs a row there, or it gets the rules of a one-database run.
const ModeInfo& info_of(Mode mode) {
  for (const ModeInfo& info : modes)
    if (info.mode == mode) return info;
  return modes[0];
}

bool takes(const OptionInfo& option, Mode mode) { return (option.modes & static_cast<ModeSet>(mode)) != 0; }

bool is_named(const OptionInfo& option, const std::string& arg) {
  return arg == option.name || (option.alias != nullptr && arg == option.alias);
}

// The mode filter matters for names with two rows. "--format" has one for the rule check and one
// for the scan and its workers; as no mode is in both, the first match is the right one.
const OptionInfo* find_option(const std::string& arg, Mode mode) {
  for (const OptionInfo& option : option_table())
    if (takes(option, mode) && is_named(option, arg)) return &option;
  return nullptr;
}

// The modes a person can ask for by name that take the option; the worker
// only when no other does.
std::string modes_taking(const OptionInfo& option) {
  // For --plugin this gives "a one-database run and --scan", with the worker mode left out; for
  // --scan-worker the list is empty at first and the worker's name is put in.
  std::vector<const char*> names;
  for (const ModeInfo& info : modes)
    if (takes(option, info.mode) && info.mode != Mode::Worker) names.push_back(info.name);
  if (names.empty()) names.push_back(info_of(Mode::Worker).name);
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
    out += names[i];
  }
  return out;
}

// An option that the table has, but for other modes.
std::string other_mode_message(const std::string& arg, Mode mode) {
  // Called after find_option has failed for this mode, so a row with this name belongs to another
  // one. An empty result tells the caller that the table has no such name at all.
  for (const OptionInfo& option : option_table())
    if (is_named(option, arg))
      return arg + " is not an option of " + info_of(mode).name + " (it goes with " + modes_taking(option) +
             ")";
  return "";
}

// Compares the value with each piece between bars as a whole, so for "text|json|sarif" the value
// "json" passes while "js" and "text|json" do not. At the last piece bar is npos, and substr then
// takes the rest.
bool is_choice(const char* choices, const std::string& value) {
  std::string_view rest = choices;
  while (true) {
    std::size_t bar = rest.find('|');
    if (rest.substr(0, bar) == value) return true;
    if (bar == std::string_view::npos) return false;
    rest.remove_prefix(bar + 1);
  }
}

// A lone "-" is an operand. "--" would count as an option, which is why parse_arguments looks for
// it first.
bool is_option(const std::string& arg) { return arg.size() >= 2 && arg[0] == '-'; }

}  // namespace

// Built on the first call and never changed, so find_option may hand out pointers to its rows. Row
// order is visible: the help lists options in it, and it settles ties between equally near
// suggestions. Rows that share a name must not share a mode, or the later one is never found in
// that mode. A null help text keeps an option out of the help and the suggestions while the parser
// still takes it.
const std::vector<OptionInfo>& option_table() {
  static const std::vector<OptionInfo> table = {
      // A one-database run; --plugin, --plugins-dir and --rules also set up
      // the plug-in of a scan and its workers.
      {Option::Plugin, "--plugin", nullptr, "PATH", true, run_and_scan, nullptr, true, false,
       "the plug-in library to load (default: plugins/Glimra.so or plugins/Glimra64.so "
       "beside glimra-host, by the database's address width)"},
      {Option::PluginsDir, "--plugins-dir", nullptr, "DIR", true, run_and_scan, nullptr, true, false,
       "what the host's plug-in directory call returns, where the plug-in reads Glimra.kvt "
       "(default: the directory of the plug-in library)"},
      {Option::Rules, "--rules", nullptr, "FILE", true, Mode::Run | Mode::Scan, nullptr, true, false,
       "run the plug-in on this rule file: the host puts a copy in a private plug-in "
       "directory for the run and removes it afterwards (not with --plugins-dir)"},
      {Option::Cursor, "--cursor", nullptr, "ADDR", true, ModeSet(Mode::Run), nullptr, false, false,
       "the cursor address (default: the database's entry, else its lowest address)"},
      {Option::Select, "--select", nullptr, "START-END", true, ModeSet(Mode::Run), nullptr, false, false,
       "a selected range; END is the first address after it"},
      {Option::Save, "--save", nullptr, "FILE", true, ModeSet(Mode::Run), nullptr, true, false,
       "after the last run code, write the database with its colours as a listing"},
      {Option::Raw, "--raw", nullptr, "ARCH", true, ModeSet(Mode::Run), raw_choices().c_str(), true, false,
       raw_help().c_str()},
      {Option::Base, "--base", nullptr, "ADDR", true, ModeSet(Mode::Run), nullptr, false, false,
       "the address of a --raw database (default 0)"},
      {Option::Html, "--html", nullptr, "FILE", true, ModeSet(Mode::Run), nullptr, true, false,
       "after the last run code, write the database with its colours as a web page"},
      {Option::Listing, "--listing", nullptr, "FILE", true, ModeSet(Mode::Run), nullptr, true, false,
       "after the last run code, write the database with its colours as text (terminal "
       "colours when FILE is a terminal)"},
      {Option::View, "--view", nullptr, "RANGE", true, ModeSet(Mode::Run), nullptr, true, false,
       "limit --html and --listing to START-END or to the function NAME"},
      {Option::JsonResults, "--json", nullptr, "FILE", true, ModeSet(Mode::Run), nullptr, true, false,
       "after the last run code, write the run's results to FILE as one result line of --scan "
       "(each hit with its function)"},
      {Option::WithOutput, "--with-output", nullptr, "", false, Mode::Run | Mode::Scan | Mode::Worker,
       nullptr, false, false, "with --scan or --json: each run's output window text verbatim in the results"},
      {Option::WithColours, "--with-colours", nullptr, "", false, Mode::Run | Mode::Scan | Mode::Worker,
       nullptr, false, false, "with --scan or --json: each run's colour changes in the results"},
      {Option::Hints, "--hints", nullptr, "", false, ModeSet(Mode::Run), nullptr, false, true,
       "print notes for people on standard error, as when it is a terminal"},
      {Option::Serve, "--serve", nullptr, "", false, ModeSet(Mode::Run), nullptr, false, false,
       "serve the database and the plug-in as a page on 127.0.0.1 instead of running run codes; "
       "standard error names the page's address"},
      {Option::Port, "--port", nullptr, "N", true, ModeSet(Mode::Run), nullptr, true, false,
       "with --serve: the port to listen on (default: a free one)"},
      {Option::Help, "--help", "-h", "", false, ModeSet(Mode::Run), nullptr, false, true,
       "print this help and exit (also -h)"},
      {Option::Version, "--version", nullptr, "", false, ModeSet(Mode::Run), nullptr, false, true,
       "print the host's version and the banner line of the plug-in it would load, and exit"},

      // The rule check.
      {Option::CheckRules, "--check-rules", nullptr, "FILE", true, ModeSet(Mode::Check), nullptr, true, false,
       "check a rule file: say what the plug-in reads from it and why a line is skipped"},
      {Option::Level, "--level", nullptr, "6|7", true, ModeSet(Mode::Check), "6|7", false, false,
       "with --check-rules: the interface level whose rule level to check (default 7)"},
      {Option::CheckFormat, "--format", nullptr, "text|json|sarif", true, ModeSet(Mode::Check),
       "text|json|sarif", false, false,
       "with --check-rules: compiler-style text (default), one JSON document, or SARIF 2.1.0 for "
       "code-scanning tools"},
      {Option::List, "--list", nullptr, "", false, ModeSet(Mode::Check), nullptr, false, false,
       "with --check-rules: also say, for every line, what the plug-in reads from it"},
      {Option::Database, "--database", nullptr, "DB", true, ModeSet(Mode::Check), nullptr, false, false,
       "with --check-rules: judge gap tokens and mnemonics against this database"},

      // The corpus scan, the merge of its shards and the scan's workers.
      {Option::Scan, "--scan", nullptr, "PATH...", false, ModeSet(Mode::Scan), nullptr, false, true,
       "run the run codes (default: 3 6) on every ELF, PE and *.lst file under the paths, "
       "one JSON result line per file, sorted by path"},
      {Option::Jobs, "--jobs", "-j", "N", true, ModeSet(Mode::Scan), nullptr, false, false,
       "with --scan: worker processes at once (default: the number of cores)"},
      {Option::Output, "--output", "-o", "FILE", true, Mode::Scan | Mode::Merge, nullptr, false, false,
       "with --scan or --merge-results: write the results to FILE (also -o)"},
      {Option::ScanFormat, "--format", nullptr, "jsonl|text", true, Mode::Scan | Mode::Worker, "jsonl|text",
       false, false, "with --scan: JSON lines (default), or per file what a one-database run prints"},
      {Option::FromList, "--from-list", nullptr, "FILE", true, ModeSet(Mode::Scan), nullptr, false, false,
       "with --scan: also scan the paths listed in FILE, one a line"},
      {Option::Shard, "--shard", nullptr, "I/N", true, ModeSet(Mode::Scan), nullptr, false, false,
       "with --scan: only every N-th file of the corpus, starting at the I-th"},
      {Option::Timeout, "--timeout", nullptr, "SECONDS", true, ModeSet(Mode::Scan), nullptr, false, false,
       "with --scan: a file whose worker gives no result within SECONDS is a timeout (default 600; 0: none)"},
      {Option::MaxMemory, "--max-memory", nullptr, "SIZE", true, ModeSet(Mode::Scan), nullptr, false, false,
       "with --scan: each worker's address space at most SIZE (bytes, or with K, M, G); default: no limit"},
      // The bytes of finished results the scan holds while it waits for the
      // next file in path order; only tests set it.
      {Option::ResultWindow, "--result-window", nullptr, "BYTES", true, ModeSet(Mode::Scan), nullptr, false,
       false, nullptr},
      // After the summary, the scan's own peak resident memory (for tests
      // and bench/scan, which cannot tell it apart from the workers').
      {Option::ReportPeak, "--report-peak", nullptr, "", false, ModeSet(Mode::Scan), nullptr, false, false,
       nullptr},
      {Option::Cache, "--cache", nullptr, "DIR", true, ModeSet(Mode::Scan), nullptr, true, false,
       "with --scan: keep each file's result in DIR and reuse it while nothing that shapes it changed"},
      {Option::MergeResults, "--merge-results", nullptr, "DIR_OR_FILE...", false, ModeSet(Mode::Merge),
       nullptr, false, true, "merge the result files of shards into the results of one scan"},
      {Option::ScanWorker, "--scan-worker", nullptr, "FILE", true, ModeSet(Mode::Worker), nullptr, false,
       false, nullptr},
  };
  return table;
}

std::vector<OptionInfo> options_of(Mode mode) {
  std::vector<OptionInfo> rows;
  for (const OptionInfo& option : option_table())
    if (takes(option, mode)) rows.push_back(option);
  return rows;
}

const std::vector<OptionInfo>& host_options() {
  static const std::vector<OptionInfo> rows = options_of(Mode::Run);
  return rows;
}

// "--check-rules" wins wherever it stands before "--"; among the other mode words the first wins.
// So "--scan a --merge-results b" is a scan, in which parse_arguments then refuses
// "--merge-results" as an option of another mode.
Mode mode_of(const std::vector<std::string>& args) {
  Mode found = Mode::Run;
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg == "--check-rules") return Mode::Check;
    if (found != Mode::Run) continue;
    if (arg == "--scan") found = Mode::Scan;
    else if (arg == "--merge-results") found = Mode::Merge;
    else if (arg == "--scan-worker") found = Mode::Worker;
  }
  return found;
}

// One index runs through two loops: the first reads options and operands up to "--", the second
// the run codes behind it. The takers are called in command-line order as soon as each argument
// has passed its checks, so when a later argument fails, the earlier ones have already been taken
// and out may be partly filled. Run codes are appended to out, so its lists should start empty.
bool parse_arguments(const std::vector<std::string>& args, Mode mode, const OptionTaker& take_option,
                     const OperandTaker& take_operand, ModeArguments& out, std::string& error) {
  const ModeInfo& info = info_of(mode);
  std::vector<Option> seen;
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      if (!info.run_codes) {
        error = std::string(info.name) + " takes no run codes";
        return false;
      }
      // Set even when nothing follows, so that an empty list after "--" can be told from no "--"
      // at all.
      out.run_codes_given = true;
      ++i;
      break;
    }
    if (!is_option(arg)) {
      if (!take_operand(arg, error)) return false;
      continue;
    }
    const OptionInfo* option = find_option(arg, mode);
    if (option == nullptr) {
      // A name known from another mode gets the more exact message; a spelling suggestion is made
      // only when no row has the name.
      error = other_mode_message(arg, mode);
      if (error.empty()) error = unknown_option_message(arg, mode);
      return false;
    }
    // Compared by id, so "-j" after "--jobs" counts as a repeat.
    const bool again = std::find(seen.begin(), seen.end(), option->id) != seen.end();
    // A second --save in a one-database run is refused. In a scan a second --jobs goes to
    // take_option again, which has to overwrite the first value for the later one to win.
    if (again && !option->repeatable && !info.later_wins) {
      error = arg + " is given twice";
      return false;
    }
    seen.push_back(option->id);
    std::string value;
    if (option->takes_value) {
      // "--" is not swallowed as a value, but other words with a dash are: "--base -5" hands over
      // "-5" and leaves its meaning to take_option.
      if (i + 1 >= args.size() || args[i + 1] == "--") {
        error = arg + " needs a value";
        return false;
      }
      value = args[++i];
      if (option->non_empty && value.empty()) {
        error = arg + " needs a non-empty value";
        return false;
      }
      if (option->choices != nullptr && !is_choice(option->choices, value)) {
        error = bad_value_message(arg, value, "one of " + joined_choices(option->choices, ", "));
        return false;
      }
    }
    if (!take_option(option->id, value, error)) return false;
  }
  // Without "--" the index is already at the end, and this loop does nothing.
  for (; i < args.size(); ++i) {
    auto code = run_code_from_text(args[i]);
    if (!code) {
      error = bad_run_code_message(args[i]);
      return false;
    }
    // The two lists grow together, so the text at an index is what was typed for the code at that
    // index.
    out.run_code_texts.push_back(args[i]);
    out.run_codes.push_back(*code);
  }
  return true;
}

std::string unknown_option_message(const std::string& arg, Mode mode) {
  std::string message = "unknown option " + arg;
  std::size_t equals = arg.find('=');
  // "--jobs=4" in a scan ends in "did you mean --jobs 4?". Flags and options of other modes fall
  // through to the spelling search.
  if (equals != std::string::npos) {
    std::string name = arg.substr(0, equals);
    if (const OptionInfo* option = find_option(name, mode); option != nullptr && option->takes_value)
      return message + "; did you mean " + name + " " + arg.substr(equals + 1) + "?";
  }
  // The mode's own options first, then the others: a misspelt option of
  // another mode is found too, and its message then says where it goes.
  std::vector<std::string> names;
  // nearest_word keeps the first of equally near names, so the mode's own options win a tie.
  for (bool own : {true, false})
    for (const OptionInfo& option : option_table())
      if (option.help != nullptr && takes(option, mode) == own) names.push_back(option.name);
  // A two-character argument such as "-x" gets no suggestion, as a single edit is already half its
  // length.
  if (auto nearest = nearest_word(arg, names)) message += "; did you mean " + *nearest + "?";
  return message;
}

// A bad level reads: --level: "8" is not one of 6, 7
std::string bad_value_message(const std::string& option, const std::string& value, const std::string& what) {
  return option + ": \"" + value + "\" is not " + what;
}

}  // namespace glimra_host
