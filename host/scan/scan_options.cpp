/*
 * Turns the argument lists of the scan, merge and worker modes into their option structs. Each
 * parser gives parse_arguments two callbacks, one for options and one for plain operands; a
 * callback stores the value, or describes the problem and returns false. Conditions on several
 * options together, or on something left out, are tested after the whole list is read. A parser
 * that returns false may leave its struct partly filled.
 */
#include "host/scan/scan_options.h"

#include <charconv>

#include "host/program/option_table.h"

namespace glimra_host::scan {

namespace {

// Takes plain decimal digits: from_chars accepts no leading space and, for an unsigned type, no
// minus sign, and the end test refuses trailing text such as "12x". Nine digits at most keep the
// value below 2^30, so the callers' casts to unsigned lose nothing.
bool parse_count(const std::string& text, std::size_t& value) {
  if (text.empty() || text.size() > 9) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// The table lets through only the values jsonl and text.
ResultFormat format_named(const std::string& text) {
  return text == "text" ? ResultFormat::Text : ResultFormat::Jsonl;
}

// A size in bytes: digits, then optionally K, M or G (powers of 1024).
bool parse_size(const std::string& text, std::uint64_t& value) {
  std::string digits = text;
  unsigned shift = 0;
  if (!digits.empty()) {
    switch (digits.back()) {
      case 'K':
      case 'k': shift = 10; break;
      case 'M':
      case 'm': shift = 20; break;
      case 'G':
      case 'g': shift = 30; break;
      default: break;
    }
    // A lone "K" leaves an empty string here, which parse_count refuses.
    if (shift != 0) digits.pop_back();
  }
  std::size_t number = 0;
  if (!parse_count(digits, number) || number == 0) return false;
  // The number is below 2^30 and the shift at most 30, so the result stays below 2^60 and cannot
  // overflow. "16M" becomes 16 << 20 = 16777216.
  value = std::uint64_t{number} << shift;
  return true;
}

}  // namespace

// Modes other than these three become None, so the caller need not know them.
ScanMode scan_mode_of(const std::vector<std::string>& args) {
  switch (mode_of(args)) {
    case Mode::Scan: return ScanMode::Scan;
    case Mode::Merge: return ScanMode::Merge;
    case Mode::Worker: return ScanMode::Worker;
    default: return ScanMode::None;
  }
}

bool parse_scan_options(const std::vector<std::string>& args, ScanOptions& options, std::string& error) {
  auto take_option = [&](Option id, const std::string& value, std::string& problem) {
    switch (id) {
      case Option::Jobs: {
        std::size_t jobs = 0;
        // An explicit 0 is refused, although the struct's default of 0 stands for the number of
        // cores: that choice is made by leaving the option out.
        if (!parse_count(value, jobs) || jobs == 0 || jobs > 4096) {
          problem = bad_value_message("--jobs", value, "a number of workers from 1 to 4096");
          return false;
        }
        options.jobs = static_cast<unsigned>(jobs);
        break;
      }
      case Option::Output: options.output = value; break;
      case Option::ScanFormat: options.format = format_named(value); break;
      case Option::Plugin: options.plugin = value; break;
      case Option::PluginsDir: options.plugins_dir = value; break;
      case Option::Rules: options.rules = value; break;
      case Option::FromList: options.from_list = value; break;
      case Option::Shard: {
        auto slash = value.find('/');
        std::size_t index = 0;
        std::size_t count = 0;
        // The index counts from 0, so "3/4" is the last of four shards and "4/4" is refused. Only
        // the first slash splits the value: "1/2/3" fails because "2/3" is not a count. The test
        // for a missing slash comes first, so the two parts are cut only when there is one.
        if (slash == std::string::npos || !parse_count(value.substr(0, slash), index) ||
            !parse_count(value.substr(slash + 1), count) || count == 0 || index >= count) {
          problem = bad_value_message("--shard", value, "I/N with 0 <= I < N");
          return false;
        }
        options.shard_index = index;
        options.shard_count = count;
        break;
      }
      case Option::Timeout: {
        std::size_t seconds = 0;
        // Here 0 passes, unlike for --jobs, because it turns the limit off.
        if (!parse_count(value, seconds) || seconds > 100000000) {
          problem = bad_value_message("--timeout", value, "a number of seconds (0: no limit)");
          return false;
        }
        options.timeout_seconds = static_cast<unsigned>(seconds);
        break;
      }
      case Option::MaxMemory: {
        std::uint64_t bytes = 0;
        // The bound applies to the scaled size, not the digits: "16384K" is exactly 16 MiB and
        // passes, while "16383K" and a bare "16" do not.
        if (!parse_size(value, bytes) || bytes < (std::uint64_t{16} << 20)) {
          problem =
              bad_value_message("--max-memory", value, "a size of at least 16M (bytes, or with K, M, G)");
          return false;
        }
        options.max_memory = bytes;
        break;
      }
      case Option::ResultWindow: {
        std::uint64_t bytes = 0;
        if (!parse_size(value, bytes)) {
          problem = bad_value_message("--result-window", value, "a size in bytes");
          return false;
        }
        options.result_window = static_cast<std::size_t>(bytes);
        break;
      }
      case Option::ReportPeak: options.report_peak = true; break;
      case Option::WithOutput: options.with_output = true; break;
      case Option::WithColours: options.with_colours = true; break;
      case Option::Cache: options.cache = value; break;
      default: break;  // --scan itself; the table refuses what a scan does not take
    }
    return true;
  };
  auto take_path = [&](const std::string& path, std::string&) {
    options.paths.push_back(path);
    return true;
  };
  ModeArguments rest;
  if (!parse_arguments(args, Mode::Scan, take_option, take_path, rest, error)) return false;
  // Tested after parsing, so that the pair is refused whichever of the two came first.
  if (options.rules && options.plugins_dir) {
    error = rules_with_plugins_dir;
    return false;
  }
  // A list file alone is enough; its lines are not read here, so an empty list is not noticed at
  // this point.
  if (options.paths.empty() && !options.from_list) {
    error = "no path given to scan (usage: glimra-host --scan PATH... [OPTIONS] [-- RUN_CODE ...])";
    return false;
  }
  // The texts and the numbers must describe the same codes, since the texts are what each worker
  // is started with. The defaults therefore fill both lists, each number printed in decimal.
  if (rest.run_codes_given) {
    options.run_code_texts = std::move(rest.run_code_texts);
    options.run_codes = std::move(rest.run_codes);
  } else {
    options.run_codes = default_run_codes;
    for (auto code : default_run_codes) options.run_code_texts.push_back(std::to_string(code));
  }
  return true;
}

bool parse_merge_options(const std::vector<std::string>& args, MergeOptions& options, std::string& error) {
  auto take_option = [&](Option id, const std::string& value, std::string&) {
    if (id == Option::Output) options.output = value;
    return true;
  };
  auto take_input = [&](const std::string& input, std::string&) {
    options.inputs.push_back(input);
    return true;
  };
  ModeArguments rest;
  if (!parse_arguments(args, Mode::Merge, take_option, take_input, rest, error)) return false;
  if (options.inputs.empty()) {
    error =
        "no result file or directory given to merge (usage: glimra-host --merge-results DIR_OR_FILE... "
        "[--output FILE])";
    return false;
  }
  return true;
}

bool parse_worker_options(const std::vector<std::string>& args, WorkerOptions& options, std::string& error) {
  // Tells a --scan-worker that was left out from one given an empty value, which options.file
  // alone could not.
  bool file_given = false;
  auto take_option = [&](Option id, const std::string& value, std::string&) {
    switch (id) {
      case Option::ScanWorker:
        options.file = value;
        file_given = true;
        break;
      case Option::ScanFormat: options.format = format_named(value); break;
      case Option::Plugin: options.plugin = value; break;
      case Option::PluginsDir: options.plugins_dir = value; break;
      case Option::WithOutput: options.with_output = true; break;
      case Option::WithColours: options.with_colours = true; break;
      default: break;  // the table refuses what a worker does not take
    }
    return true;
  };
  // A worker takes its file as the value of --scan-worker, so any plain operand is an error here,
  // where the other two modes collect them.
  auto take_operand = [](const std::string& arg, std::string& problem) {
    problem = "unexpected argument \"" + arg + "\" (the file follows --scan-worker)";
    return false;
  };
  ModeArguments rest;
  if (!parse_arguments(args, Mode::Worker, take_option, take_operand, rest, error)) return false;
  // No defaults are filled in, unlike in parse_scan_options: the list stays as parse_arguments
  // left it.
  options.run_codes = std::move(rest.run_codes);
  if (!file_given) {
    error = "--scan-worker needs a value";
    return false;
  }
  return true;
}

}  // namespace glimra_host::scan
