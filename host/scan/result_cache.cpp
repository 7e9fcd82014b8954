#include "host/scan/result_cache.h"

#include <nettle/sha2.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "host/files/file_replace.h"
#include "host/scan/file_digest.h"

namespace glimra_host::scan {

namespace {

constexpr std::string_view entry_magic = "glimra-cache-entry 1";
constexpr std::string_view record_magic = "glimra-cache-file 1";
// An entry larger than this is not read back (a result line is far smaller);
// it bounds what a damaged folder can make the scan read.
constexpr std::uint64_t largest_entry = std::uint64_t{1} << 32;

std::string hex_of(const std::uint8_t* bytes, std::size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * size);
  for (std::size_t i = 0; i < size; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

bool make_dir(const std::string& path, std::string& error) {
  if (mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) {
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return true;
    error = path + ": not a directory";
    return false;
  }
  error = path + ": " + std::strerror(errno);
  return false;
}

// The whole file, when it is a regular file no larger than `limit`.
std::optional<std::string> read_small_file(const std::string& path, std::uint64_t limit) {
  // Read straight into the string: entries can be large, and a copy
  // through a stream buffer costs as much as the reading.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > limit) {
    close(fd);
    return std::nullopt;
  }
  std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  close(fd);
  // A file that shrank or grew while it was read is not this entry.
  if (done != bytes.size()) return std::nullopt;
  return bytes;
}

// Not synced to disk: an entry or record lost in a crash is only a miss, as
// every one is checked when it is read; a sync per file would cost more than
// many a scan of the file.
bool write_atomically(const std::string& path, std::string_view content, std::string& error) {
  return replace_file(
      path, [&](const TextSink& sink, std::string&) { return sink(content); }, error, Durability::Unsynced);
}

// What identifies one version of a file without reading it.
std::string stat_text(const struct stat& info) {
  std::ostringstream out;
  out << info.st_size << ' ' << info.st_mtim.tv_sec << '.' << info.st_mtim.tv_nsec << ' ' << info.st_ino
      << ' ' << info.st_dev << ' ' << info.st_ctim.tv_sec << '.' << info.st_ctim.tv_nsec;
  return out.str();
}

}  // namespace

std::string sha256_of_bytes(std::string_view bytes) {
  sha256_ctx context;
  sha256_init(&context);
  sha256_update(&context, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&context, sizeof digest, digest);
  return hex_of(digest, sizeof digest);
}

std::string shared_key(const std::vector<std::string>& components) {
  std::string text;
  for (const std::string& component : components) {
    text += std::to_string(component.size());
    text += ':';
    text += component;
  }
  return sha256_of_bytes(text);
}

ResultCache::ResultCache(std::string dir, std::string shared)
    : dir_(std::move(dir)), shared_(std::move(shared)) {}

bool ResultCache::open(std::string& error) {
  return make_dir(dir_, error) && make_dir(dir_ + "/results", error) && make_dir(dir_ + "/files", error);
}

std::string ResultCache::entry_key(const std::string& path, const std::string& digest) const {
  return shared_key({shared_, path, digest});
}

bool ResultCache::file_digest(const std::string& path, int fd, std::string& digest, std::string& error) {
  struct stat info;
  const bool known = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  const std::string record_path = dir_ + "/files/" + sha256_of_bytes(path);
  const std::string identity = known ? stat_text(info) : "";
  if (known) {
    // The record: magic, path, identity, digest, one to a line.
    if (auto record = read_small_file(record_path, 1 << 16)) {
      std::istringstream lines(*record);
      std::string magic, recorded_path, recorded_identity, recorded_digest;
      if (std::getline(lines, magic) && magic == record_magic && std::getline(lines, recorded_path) &&
          recorded_path == path && std::getline(lines, recorded_identity) && recorded_identity == identity &&
          std::getline(lines, recorded_digest) && recorded_digest.size() == 2 * SHA256_DIGEST_SIZE) {
        digest = recorded_digest;
        return true;
      }
    }
  }
  if (!sha256_of_descriptor(fd, digest, error)) return false;
  // A path holding a line feed cannot be recorded in a line; it is hashed
  // every time, which is only slower.
  if (known && path.find('\n') == std::string::npos) {
    std::string ignored;
    write_atomically(record_path,
                     std::string(record_magic) + "\n" + path + "\n" + identity + "\n" + digest + "\n",
                     ignored);
  }
  return true;
}

std::optional<std::string> ResultCache::lookup(const std::string& path, const std::string& digest) const {
  const std::string key = entry_key(path, digest);
  auto entry = read_small_file(dir_ + "/results/" + key, largest_entry);
  if (!entry) return std::nullopt;
  // The header line: magic, key, length and digest of the line that follows.
  std::size_t newline = entry->find('\n');
  if (newline == std::string::npos) return std::nullopt;
  std::istringstream header(entry->substr(0, newline));
  std::string magic_word, magic_version, recorded_key, recorded_digest;
  std::uint64_t length = 0;
  if (!(header >> magic_word >> magic_version >> recorded_key >> length >> recorded_digest))
    return std::nullopt;
  if (magic_word + " " + magic_version != entry_magic || recorded_key != key) return std::nullopt;
  std::string line = entry->substr(newline + 1);
  if (line.size() != length || sha256_of_bytes(line) != recorded_digest) return std::nullopt;
  return line;
}

bool ResultCache::store(const std::string& path, const std::string& digest, std::string_view line,
                        std::string& error) const {
  return store_pieces(
      path, digest, line.size(), sha256_of_bytes(line), [&](const auto& sink) { return sink(line); }, error);
}

bool ResultCache::store_pieces(
    const std::string& path, const std::string& digest, std::uint64_t size, const std::string& line_digest,
    const std::function<bool(const std::function<bool(std::string_view)>& sink)>& pieces,
    std::string& error) const {
  const std::string key = entry_key(path, digest);
  const std::string header =
      std::string(entry_magic) + " " + key + " " + std::to_string(size) + " " + line_digest + "\n";
  return replace_file(
      dir_ + "/results/" + key,
      [&](const TextSink& sink, std::string&) { return sink(header) && pieces(sink); }, error,
      Durability::Unsynced);
}

}  // namespace glimra_host::scan
