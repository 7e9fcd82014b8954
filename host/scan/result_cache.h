// The scan's result cache (--cache DIR): each file's result line kept under
// a key made of everything that can change it (the file's path and bytes,
// and what is the same for every file of one scan: the rule file's bytes,
// the run codes, the options that shape a result, and the digests of the
// plug-in, kernel library and glimra-host), so that any change of code or
// input misses. An entry carries its key, length and digest and is used
// only when all three agree: a corrupt or cut entry is a miss and is
// written anew. Entries are written by the host's safe writer (a temporary
// file renamed into place), so scans that share a folder never see half an
// entry.
//
// Layout: DIR/results/KEY (one entry per file and scan setting) and
// DIR/files/PATHDIGEST (what a path's size, modification time, inode and
// change time were when its bytes were last hashed, so that an unchanged
// file is not hashed again).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace glimra_host::scan {

// Lower-case hexadecimal SHA-256 of bytes.
std::string sha256_of_bytes(std::string_view bytes);

// The part of the key that every file of one scan shares, from its
// components in a fixed order (each is length-prefixed, so that no two lists
// of components give the same text).
std::string shared_key(const std::vector<std::string>& components);

class ResultCache {
 public:
  ResultCache(std::string dir, std::string shared);

  // Creates the folder and its two subfolders when missing. False with
  // error set when that fails.
  bool open(std::string& error);

  // The digest of the file's bytes: from its record when its size,
  // modification time, inode and change time are those recorded, else read
  // from fd (which must be at offset 0) and recorded. False with error set
  // when reading fails.
  bool file_digest(const std::string& path, int fd, std::string& digest, std::string& error);
  // The record file_digest writes when it hashed the file: its place and
  // text (an empty place: nothing to write).
  struct DigestRecord {
    std::string path;
    std::string text;
  };
  // As file_digest, leaving the record to write to the caller (records go
  // through the safe writer, which takes one file at a time): safe to call
  // on several threads at once, as is check.
  bool file_digest_unrecorded(const std::string& path, int fd, std::string& digest, DigestRecord& record,
                              std::string& error) const;
  void write_record(const DigestRecord& record) const;

  // What identifies one version of an entry without reading it: an entry
  // is replaced by a rename, never written in place.
  struct EntryStamp {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t modified_ns = 0, changed_ns = 0;
    bool operator==(const EntryStamp&) const = default;
  };

  // The result line kept for this path and digest, when an intact entry is there.
  std::optional<std::string> lookup(const std::string& path, const std::string& digest) const;
  // Whether an intact entry is there, with the stamp of the one checked.
  bool check(const std::string& path, const std::string& digest, EntryStamp& stamp) const;
  // As lookup, where the entry was checked before: the line's digest is not
  // taken again while the entry is still the one stamped. The entry is read
  // into `buffer`, which the line returned points into: a buffer kept from
  // call to call is reused rather than allocated and cleared for each entry.
  std::optional<std::string_view> lookup_checked(const std::string& path, const std::string& digest,
                                                 const EntryStamp& stamp, std::string& buffer) const;

  // Keeps the result line; false with error set when writing fails (the
  // scan goes on without the entry).
  bool store(const std::string& path, const std::string& digest, std::string_view line,
             std::string& error) const;
  // The same for a line too large to hold: its size and SHA-256 digest
  // given, its bytes handed by `pieces` to the sink it is given, in order.
  bool store_pieces(const std::string& path, const std::string& digest, std::uint64_t size,
                    const std::string& line_digest,
                    const std::function<bool(const std::function<bool(std::string_view)>& sink)>& pieces,
                    std::string& error) const;

 private:
  std::string entry_key(const std::string& path, const std::string& digest) const;
  // The entry's line when it is intact (its digest not taken when the
  // entry's stamp is `known`), read into buffer, and its stamp.
  bool read_entry(const std::string& path, const std::string& digest, const EntryStamp* known,
                  EntryStamp& stamp, std::string& buffer, std::string_view& line) const;

  std::string dir_;
  std::string shared_;
};

}  // namespace glimra_host::scan
