#include "host/scan/scan_run.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "host/files/file_replace.h"
#include "host/program/failure_handlers.h"
#include "host/program/host_problem.h"
#include "host/program/rules_option.h"
#include "host/scan/corpus_walk.h"
#include "host/scan/merge_results.h"
#include "host/scan/path_order.h"
#include "host/scan/progress_line.h"
#include "host/scan/result_json.h"
#include "host/scan/scan_options.h"
#include "host/scan/scan_worker.h"
#include "host/scan/worker_pool.h"

namespace glimra_host::scan {

namespace {

std::string plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The reason a worker gave, or why it gave none.
std::string failure_reason(const std::string& path, const WorkerResult& result) {
  if (result.signal != 0)
    return path + ": the worker ended on signal " + std::to_string(result.signal) + " (" +
           strsignal(result.signal) + ")";
  std::string_view err = result.err;
  while (!err.empty() && err.back() == '\n') err.remove_suffix(1);
  std::size_t line_start = err.rfind('\n');
  std::string_view last = line_start == std::string_view::npos ? err : err.substr(line_start + 1);
  constexpr std::string_view prefix = "glimra-host: ";
  if (last.substr(0, prefix.size()) == prefix) {
    // The worker's line names the step ("out of memory while running run
    // code 3"); the file is added when the line does not name it already.
    std::string reason(last.substr(prefix.size()));
    if (reason.find(shown_in_line(path)) == std::string::npos) reason = path + ": " + reason;
    return reason;
  }
  if (result.exit_status == 0) return path + ": the worker gave no result";
  return path + ": the worker ended with status " + std::to_string(result.exit_status);
}

// What one entry adds to the output, and whether it failed.
struct EntryOutput {
  std::string text;
  bool failed = false;
};

EntryOutput entry_output(const std::string& path, ResultFormat format, WorkerResult&& result) {
  bool ok = result.exit_status == 0 && result.signal == 0;
  if (ok && format == ResultFormat::Jsonl) {
    // Only one whole line of valid JSON about this very file counts as a
    // result (checked without building the document: results can be large).
    std::string head = "{\"version\":" + std::to_string(result_version) + "," + path_keys(path);
    ok = result.out.compare(0, head.size(), head) == 0 && result.out.back() == '\n' &&
         result.out.find('\n') == result.out.size() - 1 && Json::accept(result.out);
    if (ok) return {std::move(result.out), false};
    if (result.exit_status == 0 && result.signal == 0) result.err.clear();
  }
  // The name shown as in the host's messages: a line feed in it cannot
  // forge a second header.
  if (ok) return {"==> " + shown_in_line(path) + " <==\n" + result.out, false};
  std::string reason = failure_reason(path, result);
  if (format == ResultFormat::Text) {
    host_problem(reason);
    return {"", true};
  }
  return {failure_line(path, reason), true};
}

std::vector<std::string> worker_arguments(const ScanOptions& options, const std::string& path) {
  std::vector<std::string> args = {"--scan-worker", path, "--format",
                                   options.format == ResultFormat::Text ? "text" : "jsonl"};
  if (options.plugin) {
    args.push_back("--plugin");
    args.push_back(*options.plugin);
  }
  if (options.plugins_dir) {
    args.push_back("--plugins-dir");
    args.push_back(*options.plugins_dir);
  }
  args.push_back("--");
  for (const auto& code : options.run_code_texts) args.push_back(code);
  return args;
}

// The paths to walk, sorted, each once.
bool paths_to_walk(const ScanOptions& options, std::vector<std::pair<std::string, bool>>& paths,
                   std::string& error) {
  std::vector<std::string> listed;
  if (options.from_list) set_activity("reading the list of paths", *options.from_list);
  if (options.from_list && !read_path_list(*options.from_list, listed, error)) return false;
  for (const auto& path : options.paths) paths.emplace_back(path, true);
  for (const auto& path : listed) paths.emplace_back(path, false);
  std::stable_sort(paths.begin(), paths.end(),
                   [](const auto& a, const auto& b) { return path_before(a.first, b.first); });
  // A path both named and listed counts as named.
  std::vector<std::pair<std::string, bool>> unique;
  for (auto& entry : paths) {
    if (!unique.empty() && unique.back().first == entry.first)
      unique.back().second = unique.back().second || entry.second;
    else unique.push_back(std::move(entry));
  }
  paths = std::move(unique);
  return true;
}

int run_scan(const std::vector<std::string>& args) {
  ScanOptions options;
  std::string error;
  if (!parse_scan_options(args, options, error)) return host_problem(error);
  if (options.rules) {
    // Every worker reads the same private copy of the rule file.
    std::string directory;
    if (!make_private_rules_directory(*options.rules, directory, error)) return host_problem(error);
    options.plugins_dir = directory;
  }
  std::string reason;
  if (options.output && !can_replace_file(*options.output, reason))
    return host_problem(*options.output + ": cannot write the results: " + reason);

  std::vector<std::pair<std::string, bool>> paths;
  if (!paths_to_walk(options, paths, error)) return host_problem(error);
  Corpus corpus;
  for (const auto& [path, named] : paths) {
    set_activity("walking", path);
    if (!walk_path(path, named, corpus, error)) return host_problem(error);
  }
  finish_corpus(corpus);
  // A shard takes every N-th file of the whole corpus, so that shards never
  // overlap even when the paths given do (a folder and a file inside it).
  if (options.shard_count > 1) {
    std::vector<CorpusEntry> shard;
    for (std::size_t i = options.shard_index; i < corpus.entries.size(); i += options.shard_count)
      shard.push_back(std::move(corpus.entries[i]));
    corpus.entries = std::move(shard);
  }

  unsigned jobs = options.jobs != 0 ? options.jobs : available_processors();
  std::size_t allowed_files = 0;
  if (unsigned fitting = workers_within_descriptors(jobs, allowed_files); fitting < jobs) {
    std::fprintf(
        stderr,
        "scan: --jobs %u lowered to %u: each worker takes two of the %zu files this process may open\n", jobs,
        fitting, allowed_files);
    jobs = fitting;
  }
  std::size_t total = corpus.entries.size();
  std::size_t failed = 0;
  std::size_t done = 0;
  std::vector<std::optional<EntryOutput>> outputs(total);
  std::vector<std::size_t> candidates;
  for (std::size_t i = 0; i < total; ++i) {
    const CorpusEntry& entry = corpus.entries[i];
    if (entry.error) {
      if (options.format == ResultFormat::Text) {
        host_problem(*entry.error);
        outputs[i] = EntryOutput{"", true};
      } else {
        outputs[i] = EntryOutput{failure_line(entry.path, *entry.error), true};
      }
      ++failed;
      ++done;
    } else {
      candidates.push_back(i);
    }
  }

  set_activity(options.output ? "scanning into" : "scanning", options.output.value_or(""));
  ProgressLine progress(total);
  std::string pool_error;
  auto produce = [&](const TextSink& sink, std::string& why) {
    std::size_t written = 0;
    bool sink_ok = true;
    auto flush_ready = [&]() {
      while (written < total && outputs[written]) {
        if (sink_ok && !outputs[written]->text.empty()) sink_ok = sink(outputs[written]->text);
        outputs[written]->text = std::string();
        ++written;
      }
    };
    flush_ready();
    progress.update(done, failed);
    bool pool_ok = run_workers(
        candidates.size(), jobs,
        [&](std::size_t k) { return worker_arguments(options, corpus.entries[candidates[k]].path); },
        [&](std::size_t k, WorkerResult&& result) {
          std::size_t i = candidates[k];
          outputs[i] = entry_output(corpus.entries[i].path, options.format, std::move(result));
          failed += outputs[i]->failed ? 1 : 0;
          ++done;
          progress.update(done, failed);
          flush_ready();
        },
        pool_error);
    progress.finish();
    if (!pool_ok) {
      why = pool_error;
      return false;
    }
    if (!sink_ok) why = "cannot write: " + std::string(std::strerror(errno));
    return sink_ok;
  };

  bool written;
  if (options.output) {
    written = replace_file(*options.output, produce, reason);
    if (!written) {
      if (!pool_error.empty()) return host_problem(pool_error);
      return host_problem(*options.output + ": cannot write the results: " + reason);
    }
  } else {
    auto to_stdout = [](std::string_view piece) {
      return std::fwrite(piece.data(), 1, piece.size(), stdout) == piece.size();
    };
    written = produce(to_stdout, reason);
    if (!written) return host_problem(pool_error.empty() ? "standard output: " + reason : pool_error);
    if (std::fflush(stdout) != 0)
      return host_problem("cannot write standard output: " + std::string(std::strerror(errno)));
  }

  std::string summary = "scan: " + plural(total, "file", "files") + ": " + std::to_string(total - failed) +
                        " scanned, " + std::to_string(failed) + " failed; skipped " +
                        plural(corpus.other_files, "other file", "other files") + ", " +
                        plural(corpus.symbolic_links, "symbolic link", "symbolic links") + ", " +
                        plural(corpus.special_files, "special file", "special files") + "\n";
  std::fputs(summary.c_str(), stderr);
  return failed == 0 ? 0 : 1;
}

}  // namespace

std::optional<int> run_scan_mode(const std::vector<std::string>& args) {
  switch (scan_mode_of(args)) {
    case ScanMode::Scan: return run_scan(args);
    case ScanMode::Merge: {
      MergeOptions options;
      std::string error;
      if (!parse_merge_options(args, options, error)) return host_problem(error);
      int status = 0;
      if (!merge_results(options, status, error)) return host_problem(error);
      return status;
    }
    case ScanMode::Worker: return run_scan_worker(args);
    case ScanMode::None: break;
  }
  return std::nullopt;
}

}  // namespace glimra_host::scan
