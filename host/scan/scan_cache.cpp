#include "host/scan/scan_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "host/program/kernel_loader.h"
#include "host/program/plugin_loader.h"
#include "host/scan/file_digest.h"

namespace glimra_host::scan {

namespace {

// "-" for a file that is not there, so that its coming later misses too.
std::string digest_of_file(const std::string& path, std::string& error) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "-";
  std::string digest;
  bool read = sha256_of_descriptor(fd, digest, error);
  close(fd);
  if (!read) {
    error = path + ": cannot read: " + error;
    return {};
  }
  return digest;
}

}  // namespace

std::unique_ptr<ResultCache> open_scan_cache(const ScanOptions& options, std::string& error) {
  std::vector<std::string> plugins;
  if (options.plugin) plugins.push_back(*options.plugin);
  else plugins = {default_plugin_path(32), default_plugin_path(64)};
  std::string rules_dir = options.plugins_dir.value_or(directory_of(plugins.front()));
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
  for (const auto& file : files) {
    std::string digest = digest_of_file(file, error);
    if (digest.empty()) return nullptr;
    components.push_back(digest);
  }
  auto cache = std::make_unique<ResultCache>(*options.cache, shared_key(components));
  if (!cache->open(error)) return nullptr;
  return cache;
}

bool cached_digest(ResultCache& cache, const std::string& path, std::string& digest) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  std::string error;
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && cache.file_digest(path, fd, digest, error);
  close(fd);
  return ok;
}

}  // namespace glimra_host::scan
