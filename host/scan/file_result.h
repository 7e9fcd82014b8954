// The result line of a file the plug-in ran on: its facts, and per run code
// what the plug-in reported, read back into structure. The scan's workers
// and the one run's --json both write it, so a file gives the same line
// either way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/kernel/database.h"
#include "host/kernel/kernel.h"
#include "host/scan/run_capture.h"

namespace glimra_host::scan {

// What the line says of the file itself.
struct FileFacts {
  std::string sha256;                       // of its bytes, lower-case hexadecimal
  std::string format;                       // "elf", "pe", "listing" (file_kind_name)
  std::optional<std::string> architecture;  // the machine a binary's header names; none for a listing
};

// What goes into a run beside the reports read from its text.
struct ResultOptions {
  bool with_output = false;   // the run's output window text verbatim
  bool with_colours = false;  // every item whose colour the run changed
};

// How the plug-in ran: what its results are read against.
struct SessionFacts {
  int interface_level = 7;
  std::string plugins_dir;                 // where it read Glimra.kvt
  std::optional<SelectedRange> selection;  // what its selection request answered
};

// Whether a run of this code must note the colours it changes
// (RunCapture::begin_run): with --with-colours, and for a highlight command,
// whose rules without a list count them.
bool wants_colours(std::uint64_t code, int interface_level, const ResultOptions& options);

// The line (with its line feed) of the file at path, opened as db (the
// session's database after the runs), on which the plug-in ran as capture
// recorded.
std::string scanned_result_line(const std::string& path, const FileFacts& facts, const Database& db,
                                const SessionFacts& session, const RunCapture& capture,
                                const ResultOptions& options);

}  // namespace glimra_host::scan
