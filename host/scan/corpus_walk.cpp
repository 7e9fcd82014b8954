/*
 * Collects the files of a scan into a Corpus. walk_path examines one path and hands it to
 * walk_found, which recurses into directories, sends regular files to be opened and classified,
 * and counts the rest. Trouble below the starting path becomes an error entry, so one bad file
 * does not end the walk. Entries are appended in the order met, so finish_corpus has to run after
 * the last walk_path for the list to be sorted and without repeats.
 */
#include "host/scan/corpus_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/program/database_input.h"
#include "host/scan/path_order.h"

namespace glimra_host::scan {

namespace {

std::string reason(const std::string& path, const char* what, int error_number) {
  return path + ": " + what + ": " + std::strerror(error_number);
}

std::string joined(const std::string& directory, const char* name) {
  // A root of "/" gives "/etc", not "//etc".
  if (!directory.empty() && directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

// Opens a regular file without following a link and without blocking (a
// file replaced by a FIFO since it was looked at is never waited on), and
// reads its first bytes.
void add_regular_file(const std::string& path, Corpus& corpus) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    corpus.entries.push_back({path, FileKind::Other, reason(path, "cannot open", errno)});
    return;
  }
  struct stat info {};
  // The type is checked again on the open descriptor, since the path may name another file by now
  // than the one lstat saw.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    ++corpus.special_files;
    return;
  }
  char bytes[4];
  ssize_t n;
  do {
    n = read(fd, bytes, sizeof bytes);
  } while (n < 0 && errno == EINTR);
  // close can overwrite errno, so the read's error is saved first.
  int saved = errno;
  close(fd);
  if (n < 0) {
    corpus.entries.push_back({path, FileKind::Other, reason(path, "cannot read", saved)});
    return;
  }
  // n may be less than 4, and is 0 for an empty file, so the view covers just the bytes that were
  // read.
  FileKind kind = file_kind(std::string_view(bytes, static_cast<std::size_t>(n)), path);
  if (kind == FileKind::Other) {
    ++corpus.other_files;
    return;
  }
  corpus.entries.push_back({path, kind, std::nullopt});
}

void walk_directory(const std::string& path, Corpus& corpus);

// Depends on how the caller filled info: lstat leaves a link visible, and it is counted; stat has
// already followed it, so a named link is walked as its target.
void walk_found(const std::string& path, const struct stat& info, Corpus& corpus) {
  if (S_ISDIR(info.st_mode)) {
    walk_directory(path, corpus);
  } else if (S_ISREG(info.st_mode)) {
    add_regular_file(path, corpus);
  } else if (S_ISLNK(info.st_mode)) {
    ++corpus.symbolic_links;
  } else {
    ++corpus.special_files;
  }
}

void walk_directory(const std::string& path, Corpus& corpus) {
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) {
    corpus.entries.push_back({path, FileKind::Other, reason(path, "cannot read the directory", errno)});
    return;
  }
  // All names are gathered and the directory closed before any child is visited, so a deep tree
  // does not hold one descriptor per level.
  std::vector<std::string> names;
  // readdir returns null both at the end and on an error, and errno alone tells them apart, so it
  // is cleared before each call.
  errno = 0;
  while (dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
    errno = 0;
  }
  int saved = errno;
  closedir(dir);
  // A listing that broke off adds an error entry, and the names read up to then are still walked.
  if (saved != 0)
    corpus.entries.push_back({path, FileKind::Other, reason(path, "cannot read the directory", saved)});
  std::sort(names.begin(), names.end(), path_before);
  for (const auto& name : names) {
    std::string child = joined(path, name.c_str());
    struct stat info {};
    if (lstat(child.c_str(), &info) != 0) {
      corpus.entries.push_back({child, FileKind::Other, reason(child, "cannot open", errno)});
      continue;
    }
    walk_found(child, info, corpus);
  }
}

}  // namespace

bool walk_path(const std::string& path, bool named, Corpus& corpus, std::string& error) {
  struct stat info {};
  int result = named ? stat(path.c_str(), &info) : lstat(path.c_str(), &info);
  if (result != 0) {
    if (named) {
      error = reason(path, "cannot read", errno);
      return false;
    }
    corpus.entries.push_back({path, FileKind::Other, reason(path, "cannot open", errno)});
    return true;
  }
  // Listing a directory takes read permission and reaching its children takes search permission.
  // Asking before the walk lets a named path fail the call; inside walk_directory it would become
  // an entry.
  if (named && S_ISDIR(info.st_mode) && access(path.c_str(), R_OK | X_OK) != 0) {
    error = reason(path, "cannot read the directory", errno);
    return false;
  }
  if (named && S_ISREG(info.st_mode) && access(path.c_str(), R_OK) != 0) {
    error = reason(path, "cannot read", errno);
    return false;
  }
  walk_found(path, info, corpus);
  return true;
}

void finish_corpus(Corpus& corpus) {
  auto by_path = [](const CorpusEntry& a, const CorpusEntry& b) { return path_before(a.path, b.path); };
  // Sorting puts equal paths side by side, as unique requires, and being stable it keeps the entry
  // added first. Paths are compared as text: "a/b" and "./a/b" both stay.
  std::stable_sort(corpus.entries.begin(), corpus.entries.end(), by_path);
  auto same_path = [](const CorpusEntry& a, const CorpusEntry& b) { return a.path == b.path; };
  corpus.entries.erase(std::unique(corpus.entries.begin(), corpus.entries.end(), same_path),
                       corpus.entries.end());
}

bool read_path_list(const std::string& list, std::vector<std::string>& paths, std::string& error) {
  std::string text, why;
  if (!read_whole_input(list, text, why)) {
    error = list + ": cannot read the list of paths: " + why;
    return false;
  }
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // The last line may lack its line feed: "a\r\n\nb" gives "a" and "b".
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) paths.push_back(std::move(line));
    start = end + 1;
  }
  return true;
}

}  // namespace glimra_host::scan
