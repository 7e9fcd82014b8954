#include "host/scan/scan_run.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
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
#include "host/scan/result_spill.h"
#include "host/scan/file_digest.h"
#include "host/scan/scan_cache.h"
#include "host/scan/scan_options.h"
#include "host/scan/scan_worker.h"
#include "host/scan/worker_pool.h"

namespace glimra_host::scan {

namespace {

// Files smaller than this are small enough for the next file to wait
// behind them in their worker's input.
constexpr std::uint64_t queue_behind_bytes = std::uint64_t{1} << 20;

std::string plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The worker's arguments: it serves the files that come on its standard input.
std::vector<std::string> worker_arguments(const ScanOptions& options) {
  std::vector<std::string> args = {"--scan-worker", "-", "--format",
                                   options.format == ResultFormat::Text ? "text" : "jsonl"};
  if (options.plugin) {
    args.push_back("--plugin");
    args.push_back(*options.plugin);
  }
  if (options.plugins_dir) {
    args.push_back("--plugins-dir");
    args.push_back(*options.plugins_dir);
  }
  if (options.with_output) args.push_back("--with-output");
  if (options.with_colours) args.push_back("--with-colours");
  args.push_back("--");
  for (const auto& code : options.run_code_texts) args.push_back(code);
  return args;
}

// How a result line about this very file starts.
std::string is_result_line_head(const std::string& path) {
  return "{\"version\":" + std::to_string(result_version) + "," + path_keys(path) + "\"outcome\":\"" +
         outcome_name(Outcome::Scanned) + "\",";
}

// Whether a held result is one whole line about this very file, checked on
// its first bytes and its line feeds only: results can be large.
bool is_result_line(const std::string& path, std::string_view text) {
  std::string head = is_result_line_head(path);
  return text.size() > head.size() && text.compare(0, head.size(), head) == 0 && text.back() == '\n' &&
         text.find('\n') == text.size() - 1;
}

// Where a result that waits in the spill lies, and how much of it has come.
struct SpillPlace {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t filled = 0;
};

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
        "scan: --jobs %u lowered to %u: each worker takes three of the %zu files this process may open\n",
        jobs, fitting, allowed_files);
    jobs = fitting;
  }
  std::size_t total = corpus.entries.size();
  std::size_t counts[std::size(outcome_names)] = {};
  std::size_t done = 0;
  auto not_scanned = [&]() { return done - counts[static_cast<int>(Outcome::Scanned)]; };
  // Finished results that wait for the files before them, by corpus index;
  // held_bytes of them at most options.result_window.
  std::vector<std::optional<std::string>> outputs(total);
  std::size_t held_bytes = 0;
  // With --cache: each file's digest, and whether its result is kept.
  std::unique_ptr<ResultCache> cache;
  if (options.cache) {
    set_activity("opening the cache", *options.cache);
    cache = open_scan_cache(options, error);
    if (!cache) return host_problem(*options.cache + ": cannot use the cache: " + error);
  }
  std::vector<std::string> digests(cache ? total : 0);
  std::vector<bool> from_cache(total, false);
  // The entries checked, so that their lines' digests are not taken twice.
  std::vector<ResultCache::EntryStamp> stamps(cache ? total : 0);
  std::vector<bool> hits(total, false);
  if (cache) {
    // Hashing files without a record and checking entries is the whole of
    // this pass: on as many threads as there are to be workers.
    set_activity("looking up the cache", *options.cache);
    std::vector<std::string> paths(total);
    for (std::size_t i = 0; i < total; ++i)
      if (!corpus.entries[i].error) paths[i] = corpus.entries[i].path;
    find_cached(*cache, paths, jobs, digests, hits, stamps);
  }
  std::vector<std::size_t> candidates;
  for (std::size_t i = 0; i < total; ++i) {
    const CorpusEntry& entry = corpus.entries[i];
    if (hits[i]) {
      // Read again when its turn comes: no more than the window is held.
      from_cache[i] = true;
      outputs[i] = std::string();
      ++counts[static_cast<int>(Outcome::Scanned)];
      ++done;
      continue;
    }
    if (entry.error) {
      if (options.format == ResultFormat::Text) {
        host_problem(*entry.error);
        outputs[i] = std::string();
      } else {
        outputs[i] = failure_line(entry.path, Outcome::Failed, *entry.error);
      }
      ++counts[static_cast<int>(Outcome::Failed)];
      ++done;
    } else {
      candidates.push_back(i);
    }
  }

  // The largest files first (by path among equals): a large file started
  // last would keep its worker busy long after the others have run out of
  // files. The results still come out in path order.
  std::vector<std::uint64_t> candidate_bytes(candidates.size());
  {
    std::vector<std::pair<std::uint64_t, std::size_t>> by_size;
    by_size.reserve(candidates.size());
    for (std::size_t i : candidates) {
      struct stat info {};
      const bool known = stat(corpus.entries[i].path.c_str(), &info) == 0;
      by_size.emplace_back(known ? static_cast<std::uint64_t>(info.st_size) : 0, i);
    }
    std::stable_sort(by_size.begin(), by_size.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t k = 0; k < by_size.size(); ++k) {
      candidates[k] = by_size[k].second;
      candidate_bytes[k] = by_size[k].first;
    }
  }
  // Results that do not fit the window wait in the spill; spilled[i] says
  // where file i's result lies there.
  ResultSpill spill;
  std::vector<std::optional<SpillPlace>> spilled(total);
  std::string spill_error;

  set_activity(options.output ? "scanning into" : "scanning", options.output.value_or(""));
  ProgressLine progress(total);
  std::string pool_error;
  auto produce = [&](const TextSink& sink, std::string& why) {
    std::size_t written = 0;  // every file before this one is out
    bool sink_ok = true;
    std::optional<std::size_t> streaming;  // the file whose result goes out as it comes
    int sink_errno = 0;
    auto put = [&](std::string_view text) {
      if (sink_ok && !text.empty()) {
        sink_ok = sink(text);
        if (!sink_ok) sink_errno = errno;
      }
      return sink_ok;
    };
    // The cache entries read back, one after another, into one buffer.
    std::string entry_buffer;
    auto flush_ready = [&]() {
      while (written < total && outputs[written]) {
        if (from_cache[written]) {
          const std::string& path = corpus.entries[written].path;
          std::optional<std::string_view> kept =
              cache->lookup_checked(path, digests[written], stamps[written], entry_buffer);
          if (!kept) {
            put(failure_line(path, Outcome::Failed, path + ": the cache entry went away during the scan"));
            --counts[static_cast<int>(Outcome::Scanned)];
            ++counts[static_cast<int>(Outcome::Failed)];
          } else {
            if (options.format == ResultFormat::Text) put("==> " + shown_in_line(path) + " <==\n");
            put(*kept);
          }
        }
        put(*outputs[written]);
        if (spilled[written] && sink_ok) {
          const SpillPlace& place = *spilled[written];
          if (!spill.read(place.offset, place.size, put, spill_error) && spill_error.empty()) sink_ok = false;
          if (!spill_error.empty()) sink_ok = false;
          spilled[written].reset();
        }
        held_bytes -= std::min(held_bytes, outputs[written]->size());
        // Freed, not emptied: an emptied string keeps its capacity.
        outputs[written].reset();
        ++written;
      }
    };
    auto finish_file = [&](std::size_t i, Outcome outcome, std::string text) {
      ++counts[static_cast<int>(outcome)];
      ++done;
      outputs[i] = std::move(text);
      progress.update(done, not_scanned());
      flush_ready();
    };
    // A spilled result is whole: checked as a held one is, on a pass over
    // it that also takes its digest for the cache.
    auto finish_spilled = [&](std::size_t i) {
      const SpillPlace place = *spilled[i];
      const std::string& path = corpus.entries[i].path;
      const bool text = options.format == ResultFormat::Text;
      std::string head;
      bool lines_ok = true;  // no line feed before the last byte
      bool ends_line = false;
      std::uint64_t seen = 0;
      Sha256 sha;
      const std::size_t head_size = is_result_line_head(path).size();
      auto look = [&](std::string_view piece) {
        if (head.size() < head_size) head.append(piece.substr(0, head_size - head.size()));
        const std::size_t line_feed = piece.find('\n');
        if (line_feed != std::string_view::npos) {
          if (seen + line_feed + 1 == place.size) ends_line = true;
          else lines_ok = false;
        }
        seen += piece.size();
        sha.add(piece);
        return true;
      };
      if (!spill.read(place.offset, place.size, look, spill_error)) return;
      const bool line = text || (lines_ok && ends_line && place.size > head_size &&
                                 head == is_result_line_head(path) && seen == place.size && seen > 0);
      if (!line) {
        spilled[i].reset();
        std::string failure =
            failure_line(path, Outcome::Failed, path + ": the worker's result is not a result line");
        held_bytes += failure.size();
        finish_file(i, Outcome::Failed, std::move(failure));
        return;
      }
      std::string ignored;
      if (cache && !digests[i].empty()) {
        cache->store_pieces(
            path, digests[i], place.size, sha.hex(),
            [&](const auto& sink) { return spill.read(place.offset, place.size, sink, ignored); }, ignored);
      }
      std::string prefix = text ? "==> " + shown_in_line(path) + " <==\n" : std::string();
      held_bytes += prefix.size();
      finish_file(i, Outcome::Scanned, std::move(prefix));
    };
    flush_ready();
    progress.update(done, not_scanned());

    PoolSettings settings;
    settings.jobs = jobs;
    settings.worker_arguments = worker_arguments(options);
    settings.timeout_seconds = options.timeout_seconds;
    settings.max_memory = options.max_memory;
    for (std::uint64_t bytes : candidate_bytes) settings.total_bytes += bytes;
    PoolCalls calls;
    calls.path = [&](std::size_t k) { return corpus.entries[candidates[k]].path; };
    // A file whose scan takes about as long as the scan's reply to it.
    calls.may_queue_behind = [&](std::size_t k) { return candidate_bytes[k] < queue_behind_bytes; };
    calls.take = [&](std::size_t k, std::size_t size) {
      std::size_t i = candidates[k];
      if (held_bytes + size <= options.result_window) {
        held_bytes += size;
        return Take::Hold;
      }
      // Kept aside whole, so that it can be checked and kept in the cache
      // as a held result is; written out as the next in order only where
      // there is no room for a spill.
      std::uint64_t at = 0;
      if (spill.reserve(size, at)) {
        spilled[i] = SpillPlace{at, size, 0};
        return Take::Spill;
      }
      // The next file in order goes out as it comes: it never waits.
      if (i == written && !streaming) {
        streaming = i;
        if (options.format == ResultFormat::Text)
          put("==> " + shown_in_line(corpus.entries[i].path) + " <==\n");
        return Take::Stream;
      }
      return Take::Wait;
    };
    calls.result = [&](std::size_t k, std::string_view piece) {
      std::size_t i = candidates[k];
      if (spilled[i]) {
        SpillPlace& place = *spilled[i];
        if (!piece.empty()) {
          if (!spill.write(place.offset + place.filled, piece, spill_error)) return false;
          place.filled += piece.size();
          return true;
        }
        finish_spilled(i);
        return spill_error.empty() && sink_ok;
      }
      if (!piece.empty()) return put(piece);
      streaming.reset();
      finish_file(i, Outcome::Scanned, std::string());
      return sink_ok;
    };
    calls.held = [&](std::size_t k, std::string&& whole) {
      std::size_t i = candidates[k];
      const std::string& path = corpus.entries[i].path;
      const bool text = options.format == ResultFormat::Text;
      // Kept for the next scan; a cache that cannot be written costs only
      // the next scan's time.
      std::string ignored;
      if (cache && !digests[i].empty() && (text || is_result_line(path, whole)))
        cache->store(path, digests[i], whole, ignored);
      if (text) {
        std::string head = "==> " + shown_in_line(path) + " <==\n";
        held_bytes += head.size();
        whole.insert(0, head);
        finish_file(i, Outcome::Scanned, std::move(whole));
      } else if (is_result_line(path, whole)) {
        finish_file(i, Outcome::Scanned, std::move(whole));
      } else {
        held_bytes -= std::min(held_bytes, whole.size());
        std::string line =
            failure_line(path, Outcome::Failed, path + ": the worker's result is not a result line");
        held_bytes += line.size();
        finish_file(i, Outcome::Failed, std::move(line));
      }
    };
    calls.failure = [&](std::size_t k, FileFailure&& failure) {
      std::size_t i = candidates[k];
      spilled[i].reset();  // a result cut off: what was kept of it is left unread
      std::string text;
      if (options.format == ResultFormat::Text) host_problem(failure.reason);
      else text = failure_line(corpus.entries[i].path, failure.outcome, failure.reason, failure.signal);
      held_bytes += text.size();
      finish_file(i, failure.outcome, std::move(text));
    };
    bool pool_ok = candidates.empty() || serve_files(candidates.size(), settings, calls, pool_error);
    progress.finish();
    if (!spill_error.empty()) {
      pool_error.clear();
      why = spill_error;
      return false;
    }
    if (!sink_ok) {
      pool_error.clear();
      why = "cannot write: " + std::string(std::strerror(sink_errno));
      return false;
    }
    if (!pool_ok) {
      why = pool_error;
      return false;
    }
    return true;
  };

  bool written;
  if (options.output) {
    // A rescan of an unchanged corpus writes the same bytes: the old
    // results are then kept as they are, neither written nor synced again.
    written = replace_file(*options.output, produce, reason, Durability::Synced, Unchanged::Keep);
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

  std::string summary = "scan: " + plural(total, "file", "files") + ":";
  for (std::size_t k = 0; k < std::size(outcome_names); ++k)
    summary += (k == 0 ? " " : ", ") + std::to_string(counts[k]) + " " + outcome_names[k];
  summary += "; skipped " + plural(corpus.other_files, "other file", "other files") + ", " +
             plural(corpus.symbolic_links, "symbolic link", "symbolic links") + ", " +
             plural(corpus.special_files, "special file", "special files") + "\n";
  std::fputs(summary.c_str(), stderr);
  if (options.report_peak) {
    // VmHWM belongs to this program's memory alone: the resource usage's
    // peak also keeps what the process held before it was executed.
    std::string peak = "unknown";
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
      char line[256];
      while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::strncmp(line, "VmHWM:", 6) == 0) peak = std::to_string(std::strtol(line + 6, nullptr, 10));
      std::fclose(status);
    }
    std::fprintf(stderr, "scan: peak resident memory of the scan process: %s KiB\n", peak.c_str());
  }
  return not_scanned() == 0 ? 0 : 1;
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
