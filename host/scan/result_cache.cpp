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
#include <vector>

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

// The whole file, when it is a regular file no larger than `limit`, read
// into the first `size` bytes of `bytes` (grown when it is too small, never
// shrunk, so that a buffer used again costs no new memory); info set to
// what fstat said of it.
bool read_small_file(const std::string& path, std::uint64_t limit, struct stat& info, std::string& bytes,
                     std::size_t& size) {
  // Read straight into the string: entries can be large, and a copy
  // through a stream buffer costs as much as the reading.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > limit) {
    close(fd);
    return false;
  }
  size = static_cast<std::size_t>(info.st_size);
  if (bytes.size() < size) {
    // Not resized in place: that would copy the old bytes first.
    std::string().swap(bytes);
    bytes.resize(size);
  }
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = read(fd, bytes.data() + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  close(fd);
  // A file that shrank or grew while it was read is not this entry.
  return done == size;
}

std::optional<std::string> read_small_file(const std::string& path, std::uint64_t limit, struct stat& info) {
  std::string bytes;
  std::size_t size = 0;
  if (!read_small_file(path, limit, info, bytes, size)) return std::nullopt;
  bytes.resize(size);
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

ResultCache::EntryStamp stamp_of(const struct stat& info) {
  return ResultCache::EntryStamp{static_cast<std::uint64_t>(info.st_dev),
                                 static_cast<std::uint64_t>(info.st_ino),
                                 static_cast<std::uint64_t>(info.st_size),
                                 std::int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec,
                                 std::int64_t{info.st_ctim.tv_sec} * 1000000000 + info.st_ctim.tv_nsec};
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
  DigestRecord record;
  if (!file_digest_unrecorded(path, fd, digest, record, error)) return false;
  write_record(record);
  return true;
}

void ResultCache::write_record(const DigestRecord& record) const {
  std::string ignored;
  if (!record.path.empty()) write_atomically(record.path, record.text, ignored);
}

bool ResultCache::file_digest_unrecorded(const std::string& path, int fd, std::string& digest,
                                         DigestRecord& record, std::string& error) const {
  struct stat info;
  const bool known = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  const std::string record_path = dir_ + "/files/" + sha256_of_bytes(path);
  const std::string identity = known ? stat_text(info) : "";
  if (known) {
    // The record: magic, path, identity, digest, one to a line.
    struct stat record_info;
    if (auto record = read_small_file(record_path, 1 << 16, record_info)) {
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
    record.path = record_path;
    record.text = std::string(record_magic) + "\n" + path + "\n" + identity + "\n" + digest + "\n";
  }
  return true;
}

bool ResultCache::read_entry(const std::string& path, const std::string& digest, const EntryStamp* known,
                             EntryStamp& stamp, std::string& buffer, std::string_view& line) const {
  const std::string key = entry_key(path, digest);
  struct stat info;
  std::size_t size = 0;
  if (!read_small_file(dir_ + "/results/" + key, largest_entry, info, buffer, size)) return false;
  const std::string_view entry(buffer.data(), size);
  stamp = stamp_of(info);
  // The header line: magic, key, length and digest of the line that follows.
  std::size_t newline = entry.find('\n');
  if (newline == std::string_view::npos) return false;
  std::istringstream header(std::string(entry.substr(0, newline)));
  std::string magic_word, magic_version, recorded_key, recorded_digest;
  std::uint64_t length = 0;
  if (!(header >> magic_word >> magic_version >> recorded_key >> length >> recorded_digest)) return false;
  if (magic_word + " " + magic_version != entry_magic || recorded_key != key) return false;
  std::string_view kept = entry.substr(newline + 1);
  if (kept.size() != length) return false;
  if ((known == nullptr || !(*known == stamp)) && sha256_of_bytes(kept) != recorded_digest) return false;
  line = kept;
  return true;
}

std::optional<std::string> ResultCache::lookup(const std::string& path, const std::string& digest) const {
  EntryStamp stamp;
  std::string buffer;
  std::string_view line;
  if (!read_entry(path, digest, nullptr, stamp, buffer, line)) return std::nullopt;
  return std::string(line);
}

bool ResultCache::check(const std::string& path, const std::string& digest, EntryStamp& stamp) const {
  // Read in pieces, so that checking on several threads holds a piece each
  // rather than whole entries.
  const std::string key = entry_key(path, digest);
  int fd = ::open((dir_ + "/results/" + key).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
            static_cast<std::uint64_t>(info.st_size) <= largest_entry;
  if (ok) stamp = stamp_of(info);
  // On the stack and not cleared: a buffer allocated and zeroed for each
  // entry cost more than the reading of a small one.
  char buffer[std::size_t{64} << 10];
  std::string header;
  std::uint64_t length = 0;
  std::uint64_t seen = 0;
  Sha256 sha;
  bool in_header = true;
  while (ok) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0 && !in_header;
      break;
    }
    std::string_view piece(buffer, static_cast<std::size_t>(n));
    if (in_header) {
      std::size_t newline = piece.find('\n');
      header.append(piece.substr(0, newline));
      if (newline == std::string_view::npos) {
        ok = header.size() < 4096;
        continue;
      }
      in_header = false;
      piece.remove_prefix(newline + 1);
    }
    seen += piece.size();
    sha.add(piece);
  }
  close(fd);
  if (!ok) return false;
  std::istringstream fields(header);
  std::string magic_word, magic_version, recorded_key, recorded_digest;
  if (!(fields >> magic_word >> magic_version >> recorded_key >> length >> recorded_digest)) return false;
  return magic_word + " " + magic_version == entry_magic && recorded_key == key && seen == length &&
         sha.hex() == recorded_digest;
}

std::optional<std::string_view> ResultCache::lookup_checked(const std::string& path,
                                                            const std::string& digest,
                                                            const EntryStamp& stamp,
                                                            std::string& buffer) const {
  EntryStamp seen;
  std::string_view line;
  if (!read_entry(path, digest, &stamp, seen, buffer, line)) return std::nullopt;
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
