// The one way the host writes a file (--save, --html, --listing, the scan's
// results, merged results): replaced so that a failure or a crash never
// leaves it half-written. The content goes to a hidden temporary file in the
// same directory (not inherited by child processes), which is synced, renamed
// over the target, and the directory synced after it. Targets that are not
// regular files are written through or refused as output_target.h says; they
// are never renamed over, and a reader that leaves is a write error (EPIPE),
// never the end of the process.
//
// A writer whose output often comes out the same as last time (a rescan
// into its old results) may ask for an unchanged file to be kept: the
// content is then compared with the target's as it is produced, and only
// from the first byte that differs (or where the old file is longer or
// shorter) is a temporary file made, the equal part copied into it from the
// old file and the rest written; the end result is exactly what the
// rewriting gives. An old file that another process writes into while it is
// compared fails the writing (what it holds is then not known), and is left
// as that process made it; one renamed over is replaced as ever.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace glimra_host {

// Takes the next piece of a file's content; false stops the writing.
using TextSink = std::function<bool(std::string_view piece)>;

// Whether the new file is on disk before the rename (Synced), or only as
// soon as the system writes it (Unsynced: for files whose loss in a crash
// costs nothing, such as cache entries checked on every read; a crash then
// leaves the old file or the new one, or none where there was none).
enum class Durability { Synced, Unsynced };

// What happens to a regular target that already holds exactly the new
// content: written anew (Rewrite: a new file renamed over it), or left as it
// is (Keep: no temporary, no write, no rename; the file keeps its inode,
// owner and modification time, as `install -C` leaves it). A kept file is
// synced as a new one would be (not on Windows), which costs nothing when
// it is on disk.
enum class Unchanged { Rewrite, Keep };

// Hands `produce` a sink into the temporary file. When produce or any step
// fails, the target stays as it was, the temporary file is removed and
// `reason` says why (the system's error text, or what produce set).
bool replace_file(const std::string& path,
                  const std::function<bool(const TextSink& sink, std::string& reason)>& produce,
                  std::string& reason, Durability durability = Durability::Synced,
                  Unchanged unchanged = Unchanged::Rewrite);

// The same, telling produce whether the file it writes is a terminal (only a
// written-through target can be), for outputs that look different there.
bool replace_file_for(
    const std::string& path,
    const std::function<bool(const TextSink& sink, bool terminal, std::string& reason)>& produce,
    std::string& reason, Durability durability = Durability::Synced,
    Unchanged unchanged = Unchanged::Rewrite);

// The checks that can be made before anything is written: the target is of a
// kind that is written (output_target.h) and a new file's directory exists.
bool can_replace_file(const std::string& path, std::string& reason);

}  // namespace glimra_host
