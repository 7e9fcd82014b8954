#include "host/scan/scan_options.h"

#include <charconv>

#include "host/program/command_line.h"

namespace glimra_host::scan {

namespace {

bool parse_count(const std::string& text, std::size_t& value) {
  if (text.empty() || text.size() > 9) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

bool parse_format(const std::string& text, ResultFormat& format, std::string& error) {
  if (text == "jsonl") {
    format = ResultFormat::Jsonl;
  } else if (text == "text") {
    format = ResultFormat::Text;
  } else {
    error = "--format: expected jsonl or text, got '" + text + "'";
    return false;
  }
  return true;
}

// Takes the value of an option that needs one; error names the option.
bool take_value(const std::vector<std::string>& args, std::size_t& i, std::string& value,
                std::string& error) {
  if (i + 1 >= args.size()) {
    error = args[i] + ": missing value";
    return false;
  }
  value = args[++i];
  return true;
}

// Takes --format, --plugin or --plugins-dir, the settings a scan passes on to
// each of its workers: nullopt when args[i] is none of them, else whether its
// value was taken.
std::optional<bool> take_worker_setting(const std::vector<std::string>& args, std::size_t& i,
                                        ResultFormat& format, std::optional<std::string>& plugin,
                                        std::optional<std::string>& plugins_dir, std::string& error) {
  const std::string& arg = args[i];
  if (arg != "--format" && arg != "--plugin" && arg != "--plugins-dir") return std::nullopt;
  std::string value;
  if (!take_value(args, i, value, error)) return false;
  if (arg == "--format") return parse_format(value, format, error);
  (arg == "--plugin" ? plugin : plugins_dir) = value;
  return true;
}

bool parse_run_codes(const std::vector<std::string>& args, std::size_t from, std::vector<std::string>& texts,
                     std::vector<std::uint64_t>& codes, std::string& error) {
  for (std::size_t i = from; i < args.size(); ++i) {
    auto code = parse_run_code(args[i]);
    if (!code) {
      error = "bad run code '" + args[i] + "'";
      return false;
    }
    texts.push_back(args[i]);
    codes.push_back(*code);
  }
  return true;
}

}  // namespace

ScanMode scan_mode_of(const std::vector<std::string>& args) {
  for (const auto& arg : args) {
    if (arg == "--") break;
    if (arg == "--scan") return ScanMode::Scan;
    if (arg == "--merge-results") return ScanMode::Merge;
    if (arg == "--scan-worker") return ScanMode::Worker;
  }
  return ScanMode::None;
}

bool parse_scan_options(const std::vector<std::string>& args, ScanOptions& options, std::string& error) {
  bool codes_given = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string value;
    if (arg == "--") {
      codes_given = true;
      if (!parse_run_codes(args, i + 1, options.run_code_texts, options.run_codes, error)) return false;
      break;
    } else if (arg == "--scan") {
      continue;
    } else if (arg == "--jobs" || arg == "-j") {
      if (!take_value(args, i, value, error)) return false;
      std::size_t jobs = 0;
      if (!parse_count(value, jobs) || jobs == 0 || jobs > 4096) {
        error = arg + ": expected a number of workers from 1 to 4096, got '" + value + "'";
        return false;
      }
      options.jobs = static_cast<unsigned>(jobs);
    } else if (arg == "--output" || arg == "-o") {
      if (!take_value(args, i, value, error)) return false;
      options.output = value;
    } else if (auto taken =
                   take_worker_setting(args, i, options.format, options.plugin, options.plugins_dir, error)) {
      if (!*taken) return false;
    } else if (arg == "--rules") {
      if (!take_value(args, i, value, error)) return false;
      options.rules = value;
    } else if (arg == "--from-list") {
      if (!take_value(args, i, value, error)) return false;
      options.from_list = value;
    } else if (arg == "--shard") {
      if (!take_value(args, i, value, error)) return false;
      auto slash = value.find('/');
      std::size_t index = 0;
      std::size_t count = 0;
      if (slash == std::string::npos || !parse_count(value.substr(0, slash), index) ||
          !parse_count(value.substr(slash + 1), count) || count == 0 || index >= count) {
        error = "--shard: expected I/N with 0 <= I < N, got '" + value + "'";
        return false;
      }
      options.shard_index = index;
      options.shard_count = count;
    } else if (arg.size() > 1 && arg[0] == '-') {
      error = "unknown option '" + arg + "' in a scan";
      return false;
    } else {
      options.paths.push_back(arg);
    }
  }
  if (options.rules && options.plugins_dir) {
    error = "--rules and --plugins-dir cannot be given together (--rules makes the plug-in directory)";
    return false;
  }
  if (options.paths.empty() && !options.from_list) {
    error = "--scan: no path to scan";
    return false;
  }
  if (!codes_given) {
    options.run_codes = default_run_codes;
    for (auto code : default_run_codes) options.run_code_texts.push_back(std::to_string(code));
  }
  return true;
}

bool parse_merge_options(const std::vector<std::string>& args, MergeOptions& options, std::string& error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string value;
    if (arg == "--merge-results") {
      continue;
    } else if (arg == "--output" || arg == "-o") {
      if (!take_value(args, i, value, error)) return false;
      options.output = value;
    } else if (arg.size() > 1 && arg[0] == '-') {
      error = "unknown option '" + arg + "' in a merge of results";
      return false;
    } else {
      options.inputs.push_back(arg);
    }
  }
  if (options.inputs.empty()) {
    error = "--merge-results: no result file or directory to merge";
    return false;
  }
  return true;
}

bool parse_worker_options(const std::vector<std::string>& args, WorkerOptions& options, std::string& error) {
  bool file_given = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      std::vector<std::string> texts;
      return parse_run_codes(args, i + 1, texts, options.run_codes, error);
    } else if (arg == "--scan-worker") {
      if (!take_value(args, i, options.file, error)) return false;
      file_given = true;
    } else if (auto taken =
                   take_worker_setting(args, i, options.format, options.plugin, options.plugins_dir, error)) {
      if (!*taken) return false;
    } else {
      error = "unknown option '" + arg + "' of a scan worker";
      return false;
    }
  }
  if (!file_given) {
    error = "--scan-worker: missing file";
    return false;
  }
  return true;
}

}  // namespace glimra_host::scan
