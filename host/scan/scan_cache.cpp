#include "host/scan/scan_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "host/program/kernel_loader.h"
#include "host/program/plugin_loader.h"
#include "host/scan/file_digest.h"

namespace glimra_host::scan {

namespace {

// "-" for a file that is not there, so that its coming later misses too.
// Through the cache's records when given: the program and its libraries are
// the same from scan to scan and large, and their digests are then not taken
// again while their size, times and inode stay.
std::string digest_of_file(const std::string& path, ResultCache* records, std::string& error) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "-";
  std::string digest;
  bool read = records != nullptr ? records->file_digest(path, fd, digest, error)
                                 : sha256_of_descriptor(fd, digest, error);
  close(fd);
  if (!read) {
    error = path + ": cannot read: " + error;
    return {};
  }
  return digest;
}

bool unrecorded_digest(const ResultCache& cache, const std::string& path, std::string& digest,
                       ResultCache::DigestRecord& record) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  std::string error;
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
            cache.file_digest_unrecorded(path, fd, digest, record, error);
  close(fd);
  return ok;
}

}  // namespace

std::unique_ptr<ResultCache> open_scan_cache(const ScanOptions& options, std::string& error) {
  std::vector<std::string> plugins;
  if (options.plugin) plugins.push_back(*options.plugin);
  else plugins = {default_plugin_path(32), default_plugin_path(64)};
  std::string rules_dir = options.plugins_dir.value_or(directory_of(plugins.front()));
  // The rule file first, hashed each time: it is small, and --rules gives
  // it a new private folder at every scan.
  std::vector<std::string> files = {rules_dir + "/Glimra.kvt", "/proc/self/exe"};
  files.insert(files.end(), plugins.begin(), plugins.end());
  for (int level : {6, 7})
    for (unsigned bits : {32u, 64u}) files.push_back(default_kernel_path(level, bits));

  std::vector<std::string> components = {
      "glimra scan cache 1", options.format == ResultFormat::Text ? "text" : "jsonl",
      options.with_output ? "output" : "-", options.with_colours ? "colours" : "-"};
  std::string codes;
  for (auto code : options.run_codes) codes += std::to_string(code) + " ";
  components.push_back(codes);
  ResultCache records(*options.cache, std::string());
  if (!records.open(error)) return nullptr;
  for (std::size_t k = 0; k < files.size(); ++k) {
    std::string digest = digest_of_file(files[k], k == 0 ? nullptr : &records, error);
    if (digest.empty()) return nullptr;
    components.push_back(digest);
  }
  auto cache = std::make_unique<ResultCache>(*options.cache, shared_key(components));
  if (!cache->open(error)) return nullptr;
  return cache;
}

void find_cached(const ResultCache& cache, const std::vector<std::string>& paths, unsigned threads,
                 std::vector<std::string>& digests, std::vector<bool>& hits,
                 std::vector<ResultCache::EntryStamp>& stamps) {
  digests.assign(paths.size(), std::string());
  stamps.assign(paths.size(), ResultCache::EntryStamp{});
  std::vector<ResultCache::DigestRecord> records(paths.size());
  std::vector<char> found(paths.size(), 0);  // not vector<bool>: written from several threads
  std::atomic<std::size_t> next{0};
  auto work = [&]() {
    for (std::size_t i = next++; i < paths.size(); i = next++) {
      if (paths[i].empty()) continue;
      if (!unrecorded_digest(cache, paths[i], digests[i], records[i])) {
        digests[i].clear();
        continue;
      }
      found[i] = cache.check(paths[i], digests[i], stamps[i]) ? 1 : 0;
    }
  };
  threads =
      static_cast<unsigned>(std::clamp<std::size_t>(threads, 1, std::max<std::size_t>(paths.size(), 1)));
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& thread : pool) thread.join();
  for (const auto& record : records) cache.write_record(record);
  hits.assign(found.begin(), found.end());
}

}  // namespace glimra_host::scan
