#include "host/scan/merge_results.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "host/files/file_replace.h"
#include "host/scan/result_json.h"

namespace glimra_host::scan {

namespace {

struct ResultLine {
  std::string path;
  std::string text;  // with its line feed
  bool failure = false;
};

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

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
  std::sort(names.begin(), names.end());
  for (const auto& name : names) files.push_back(input + "/" + name);
  return true;
}

bool read_results(const std::string& file, std::vector<ResultLine>& lines, std::string& error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    error = file + ": cannot read: " + std::strerror(errno);
    return false;
  }
  std::string text;
  for (std::size_t number = 1; std::getline(in, text); ++number) {
    Json result = Json::parse(text, nullptr, false);
    if (!result.is_object() || !result.contains("path") || !result["path"].is_string()) {
      error = file + ":" + std::to_string(number) + ": not a result line";
      return false;
    }
    lines.push_back({result["path"].get<std::string>(), text + "\n", result.contains("error")});
  }
  if (in.bad()) {
    error = file + ": cannot read";
    return false;
  }
  return true;
}

}  // namespace

bool merge_results(const MergeOptions& options, int& status, std::string& error) {
  std::string reason;
  if (options.output && !can_replace_file(*options.output, reason)) {
    error = *options.output + ": cannot write the results: " + reason;
    return false;
  }
  std::vector<std::string> files;
  for (const auto& input : options.inputs)
    if (!input_files(input, files, error)) return false;
  std::vector<ResultLine> lines;
  for (const auto& file : files)
    if (!read_results(file, lines, error)) return false;
  std::stable_sort(lines.begin(), lines.end(),
                   [](const ResultLine& a, const ResultLine& b) { return a.path < b.path; });
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].path == lines[i - 1].path) {
      error = lines[i].path + ": scanned in more than one shard";
      return false;
    }
  }
  status = std::any_of(lines.begin(), lines.end(), [](const ResultLine& l) { return l.failure; }) ? 1 : 0;

  auto produce = [&](const TextSink& sink, std::string&) {
    for (const auto& line : lines)
      if (!sink(line.text)) return false;
    return true;
  };
  if (options.output) {
    if (!replace_file(*options.output, produce, reason)) {
      error = *options.output + ": cannot write the results: " + reason;
      return false;
    }
    return true;
  }
  for (const auto& line : lines) std::fwrite(line.text.data(), 1, line.text.size(), stdout);
  if (std::fflush(stdout) != 0) {
    error = "cannot write standard output: " + std::string(std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace glimra_host::scan
