// Walking the paths of a scan: directories recursively, symbolic links inside
// them not followed, only regular files ever opened, and those only to read
// their first bytes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "host/scan/file_kind.h"

namespace glimra_host::scan {

// A file the scan reports on: a candidate to run the plug-in on, or a file
// or directory that could not be read (error: one line naming it).
struct CorpusEntry {
  std::string path;
  FileKind kind = FileKind::Other;
  std::optional<std::string> error;
};

struct Corpus {
  std::vector<CorpusEntry> entries;  // sorted by path, byte by byte, no repeats
  std::size_t other_files = 0;       // regular files that are not candidates
  std::size_t symbolic_links = 0;    // met inside directories, not followed
  std::size_t special_files = 0;     // devices, FIFOs, sockets: never opened
};

// Adds what lies under one path to the corpus. A path named by the user
// (`named`: on the command line) is followed if it is a symbolic link, and
// when it cannot be read at all the walk returns false with error set: a
// problem of the host. Paths found inside directories, or read from a list
// (`named` false), become error entries instead.
bool walk_path(const std::string& path, bool named, Corpus& corpus, std::string& error);

// Sorts the entries by path and drops repeats.
void finish_corpus(Corpus& corpus);

// Reads a list of paths, one a line (blank lines ignored, a carriage return
// before the line feed dropped), as every input is read: a pipe or a FIFO up
// to the stream limit. False with error set when it cannot be read.
bool read_path_list(const std::string& list, std::vector<std::string>& paths, std::string& error);

}  // namespace glimra_host::scan
