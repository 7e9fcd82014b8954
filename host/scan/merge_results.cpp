/*
 * Merges result files in three phases: the inputs are expanded to a list of files, every line is
 * checked and recorded with its path, and the lines are sorted and written out unchanged. Nothing
 * is written until all lines have passed and no path occurs twice, so a bad input leaves no
 * partial result. The recorded lines are views into the file texts, which merge_results holds
 * until the writing is done.
 */
#include "host/scan/merge_results.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

#include "host/files/file_replace.h"
#include "host/program/database_input.h"
#include "host/program/failure_handlers.h"
#include "host/scan/path_order.h"
#include "host/scan/result_json.h"

namespace glimra_host::scan {

namespace {

// One accepted line. The view owns nothing: it is valid only while the text read from its file
// stays where it is.
struct ResultLine {
  std::string path;       // the name as bytes
  std::string_view text;  // without its line feed, inside the file's text
  bool failure = false;
};

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Appends the files an input stands for. An input named directly is taken whatever its type, so a
// pipe works there; the check for regular files applies only to names found in a folder. One
// unreadable entry fails the whole input.
bool input_files(const std::string& input, std::vector<std::string>& files, std::string& error) {
  struct stat info {};
  if (stat(input.c_str(), &info) != 0) {
    error = input + ": cannot read: " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    files.push_back(input);
    return true;
  }
  DIR* dir = opendir(input.c_str());
  if (dir == nullptr) {
    error = input + ": cannot read the directory: " + std::strerror(errno);
    return false;
  }
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir))
    if (ends_with(entry->d_name, ".jsonl")) names.emplace_back(entry->d_name);
  closedir(dir);
  std::sort(names.begin(), names.end(), path_before);
  for (const auto& name : names) {
    // Only regular files are read from a folder: a FIFO there would be
    // waited on for ever, a device read without end.
    std::string file = input + "/" + name;
    if (stat(file.c_str(), &info) != 0) {
      error = file + ": cannot read: " + std::strerror(errno);
      return false;
    }
    if (!S_ISREG(info.st_mode)) {
      error = file + ": not a regular file; a folder of results is read for its regular *.jsonl files";
      return false;
    }
    files.push_back(file);
  }
  return true;
}

// True when exactly count keys follow the first ones, in the given order. The size is compared
// before the iterator moves, so it cannot run past the end.
bool has_keys(const Json& result, std::size_t first, const char* const* keys, std::size_t count) {
  if (result.size() != first + count) return false;
  auto item = std::next(result.begin(), static_cast<std::ptrdiff_t>(first));
  for (std::size_t k = 0; k < count; ++k, ++item)
    if (item.key() != keys[k]) return false;
  return true;
}

// Why one line is not a result as the scan writes it, or empty when it is
// one: valid JSON of a known version with the keys of a result in their
// order, and the very bytes the scan would write for it (no byte-order
// mark, no blanks, nothing after the object).
std::string line_problem(std::string_view text, ResultLine& line) {
  const std::string not_result = "not a result line";
  // Parsing without exceptions gives a discarded value for bad text, which the object test then
  // turns away.
  Json result = Json::parse(text, nullptr, false);
  if (!result.is_object() || result.empty() || result.begin().key() != "version") return not_result;
  const Json& version = result["version"];
  if (!version.is_number_integer()) return not_result;
  const long long number = version.get<long long>();
  if (number < oldest_result_version || number > result_version)
    return "a result line of version " + version.dump() + "; this host reads versions " +
           std::to_string(oldest_result_version) + " to " + std::to_string(result_version);
  if (!path_of(result, line.path)) return not_result;
  // The keys before the outcome are version and path, plus path_bytes when present, so the rest
  // starts at position 2 or 3.
  const std::size_t first = result.contains("path_bytes") ? 3 : 2;
  if (std::next(result.begin()).key() != "path" ||
      (first == 3 && std::next(result.begin(), 2).key() != "path_bytes"))
    return not_result;
  // Version 1 lines are told apart by their key lists alone; later versions state an outcome,
  // which selects the list to check.
  if (number == 1) {
    line.failure = has_keys(result, first, failure_keys_1, std::size(failure_keys_1));
    if (!line.failure && !has_keys(result, first, scanned_keys_1, std::size(scanned_keys_1)))
      return not_result;
  } else {
    const Json& outcome =
        result.size() > first ? *std::next(result.begin(), static_cast<std::ptrdiff_t>(first)) : Json();
    if (!outcome.is_string()) return not_result;
    const std::string name = outcome.get<std::string>();
    if (name == outcome_name(Outcome::Scanned)) {
      if (!has_keys(result, first, scanned_keys, std::size(scanned_keys))) return not_result;
    } else if (name == outcome_name(Outcome::Crashed)) {
      if (!has_keys(result, first, crash_keys, std::size(crash_keys))) return not_result;
      line.failure = true;
    } else {
      // Any other outcome must be a known name, and its line then counts as a failure.
      if (std::find(std::begin(outcome_names), std::end(outcome_names), name) == std::end(outcome_names) ||
          !has_keys(result, first, failure_keys, std::size(failure_keys)))
        return not_result;
      line.failure = true;
    }
  }
  // Writing the parsed value again and comparing bytes also catches what parsing hides, such as a
  // repeated key, which would come back only once. The extra 1 in the size is the line feed that
  // result_line adds.
  const std::string canonical = result_line(result);
  if (canonical.size() != text.size() + 1 || canonical.compare(0, text.size(), text) != 0) return not_result;
  line.text = text;
  return {};
}

// Appends the file's lines, stopping at the first bad one with its number counted from 1. For
// "a\nb\n" the starts are 0 and 2, and the loop ends at 4; an empty file adds no lines and is
// accepted.
bool read_results(const std::string& file, std::string& text, std::vector<ResultLine>& lines,
                  std::string& error) {
  set_activity("reading the results", file);
  std::string reason;
  if (!read_whole_input(file, text, reason)) {
    error = file + ": cannot read: " + reason;
    return false;
  }
  std::size_t start = 0;
  for (std::size_t number = 1; start < text.size(); ++number) {
    std::size_t end = text.find('\n', start);
    // A last line without its line feed may have been cut short, so it is refused even if it would
    // parse.
    if (end == std::string::npos) {
      error = file + ":" + std::to_string(number) + ": not a result line: it has no line feed";
      return false;
    }
    ResultLine line;
    std::string problem = line_problem(std::string_view(text).substr(start, end - start), line);
    if (!problem.empty()) {
      error = file + ":" + std::to_string(number) + ": " + problem;
      return false;
    }
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return true;
}

}  // namespace

bool merge_results(const MergeOptions& options, int& status, std::string& error) {
  std::string reason;
  // Tested before any reading, so that an unusable output is reported before the work of a large
  // merge.
  if (options.output && !can_replace_file(*options.output, reason)) {
    error = *options.output + ": cannot write the results: " + reason;
    return false;
  }
  std::vector<std::string> files;
  for (const auto& input : options.inputs)
    if (!input_files(input, files, error)) return false;
  // Sized once, up front: growing the vector later could move the strings, and a short string
  // keeps its characters inside itself, so views into it would dangle.
  std::vector<std::string> texts(files.size());
  std::vector<ResultLine> lines;
  for (std::size_t i = 0; i < files.size(); ++i)
    if (!read_results(files[i], texts[i], lines, error)) return false;
  set_activity("merging the results");
  std::stable_sort(lines.begin(), lines.end(),
                   [](const ResultLine& a, const ResultLine& b) { return path_before(a.path, b.path); });
  // Sorting has put equal paths side by side, so comparing neighbours finds every duplicate.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].path == lines[i - 1].path) {
      error = lines[i].path + ": scanned in more than one shard";
      return false;
    }
  }
  // A failure line is not an error of the merge: it sets status to 1, but the line is still
  // written and the call can return true.
  status = std::any_of(lines.begin(), lines.end(), [](const ResultLine& l) { return l.failure; }) ? 1 : 0;

  // Feeds the sorted lines to the sink and stops as soon as it refuses a piece, which makes the
  // replacement fail.
  auto produce = [&](const TextSink& sink, std::string&) {
    for (const auto& line : lines)
      if (!sink(line.text) || !sink("\n")) return false;
    return true;
  };
  if (options.output) {
    set_activity("writing the results", *options.output);
    if (!replace_file(*options.output, produce, reason, Durability::Synced, Unchanged::Keep)) {
      error = *options.output + ": cannot write the results: " + reason;
      return false;
    }
    return true;
  }
  set_activity("writing the results to standard output");
  for (const auto& line : lines) {
    std::fwrite(line.text.data(), 1, line.text.size(), stdout);
    std::fputc('\n', stdout);
  }
  if (std::fflush(stdout) != 0) {
    error = "cannot write standard output: " + std::string(std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace glimra_host::scan
