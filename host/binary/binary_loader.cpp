/*
 * Turns a path, an open descriptor or bytes in memory into a Database. The three entry points
 * differ only in how they obtain a FileBytes; from there load_file_bytes picks a reader by the
 * first bytes and the raw option, has it fill a BinaryImage, and hands that image to
 * build_binary_database. The inner steps report a bare reason, and the path is put before it once,
 * where the failure leaves for the caller.
 */
#include "host/binary/binary_loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "host/binary/binary_database.h"
#include "host/binary/binary_image.h"
#include "host/binary/elf_reader.h"
#include "host/binary/pe_reader.h"
#include "host/binary/raw_image.h"
#include "host/kernel/database_format.h"

namespace glimra_host {
namespace {

// Maps the whole regular file open at `fd` (which stays open). Devices and
// pipes are refused, so that a file without end cannot make the load hang.
std::shared_ptr<FileBytes> map_whole_descriptor(int fd, std::string& error) {
  // Zeroed so that the mode tested below has a defined value even when fstat fails; the error then
  // reads "is not a regular file".
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    error = S_ISDIR(info.st_mode) ? "is a directory" : "is not a regular file";
    return nullptr;
  }
  return FileBytes::map(fd, static_cast<std::uint64_t>(info.st_size), error);
}

// Maps the whole regular file at `path`.
std::shared_ptr<FileBytes> map_whole_file(const std::string& path, std::string& error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::string("cannot open: ") + std::strerror(errno);
    return nullptr;
  }
  auto bytes = map_whole_descriptor(fd, error);
  ::close(fd);
  return bytes;
}

bool load_file_bytes(std::shared_ptr<FileBytes> bytes, const std::string& path, const BinaryOptions& options,
                     Database& db, std::string& error) {
  std::string what;
  BinaryImage image;
  image.file = bytes;
  bool read = false;
  // A file shorter than four bytes gives a shorter view: one of 3 bytes is judged by three
  // characters, and nothing past its end is read.
  const std::string_view first(reinterpret_cast<const char*>(bytes->data()),
                               std::min<std::uint64_t>(bytes->size(), 4));
  switch (database_format(first, options.raw_arch.has_value())) {
    // Dereferencing raw_arch relies on database_format answering Raw only when told that an
    // architecture was given.
    case DatabaseFormat::Raw: read = make_raw_image(*options.raw_arch, options.base, image, what); break;
    case DatabaseFormat::Elf: read = read_elf_image(image, what); break;
    case DatabaseFormat::Pe: read = read_pe_image(image, what); break;
    case DatabaseFormat::Listing:
      what = "unsupported file format (neither ELF nor PE; use --raw ARCH for a flat file)";
      break;
  }
  const SweepSettings sweep{options.sweep_threads, options.sweep_slice_bytes, options.sweep_memo};
  // The build runs only after a reader has succeeded, so when it is skipped, what still holds the
  // reader's message or the unsupported-format text.
  if (!read || !build_binary_database(std::move(image), path, options.show_progress, db, what, sweep)) {
    error = path + ": " + what;
    return false;
  }
  return true;
}

}  // namespace

bool load_binary_database(const std::string& path, const BinaryOptions& options, Database& db,
                          std::string& error) {
  std::string what;
  auto bytes = map_whole_file(path, what);
  if (!bytes) {
    error = path + ": " + what;
    return false;
  }
  return load_file_bytes(bytes, path, options, db, error);
}

bool load_binary_descriptor(int fd, const std::string& path, const BinaryOptions& options, Database& db,
                            std::string& error) {
  std::string what;
  auto bytes = map_whole_descriptor(fd, what);
  if (!bytes) {
    error = path + ": " + what;
    return false;
  }
  return load_file_bytes(bytes, path, options, db, error);
}

bool load_binary_bytes(std::shared_ptr<std::vector<std::uint8_t>> bytes, const std::string& path,
                       const BinaryOptions& options, Database& db, std::string& error) {
  return load_file_bytes(std::make_shared<FileBytes>(std::move(bytes)), path, options, db, error);
}

}  // namespace glimra_host
