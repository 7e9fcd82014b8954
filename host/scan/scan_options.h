// The command lines of the corpus scan:
//   glimra-host --scan PATH... [--jobs N] [--output FILE] [--format jsonl|text]
//               [--plugin PATH] [--plugins-dir DIR | --rules FILE] [--from-list FILE]
//               [--shard I/N] [-- RUN_CODE ...]
//   glimra-host --merge-results DIR_OR_FILE... [--output FILE]
// and the worker's own, which the scan starts once per worker (FILE "-": the
// files come in turn on standard input) or anyone once per file:
//   glimra-host --scan-worker FILE [--format jsonl|text] [--plugin PATH]
//               [--plugins-dir DIR] [-- RUN_CODE ...]
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sdk/run_codes.h"

namespace glimra_host::scan {

enum class ResultFormat { Jsonl, Text };

// The run codes when none is given: the whole-database highlight and the
// whole-database sequence search.
inline const std::vector<std::uint64_t> default_run_codes = {run_code_of(RunCommand::HighlightDatabase),
                                                             run_code_of(RunCommand::SequenceDatabase)};

struct ScanOptions {
  std::vector<std::string> paths;        // PATH... and the lines of --from-list
  std::optional<std::string> from_list;  // --from-list FILE: one path a line
  unsigned jobs = 0;                     // --jobs N; 0: the number of cores
  std::optional<std::string> output;     // --output FILE (-o); default standard output
  ResultFormat format = ResultFormat::Jsonl;
  std::optional<std::string> plugin;       // passed on to each worker
  std::optional<std::string> plugins_dir;  // passed on to each worker
  std::optional<std::string> rules;        // --rules FILE: a private plug-in directory for the scan
  // --shard I/N: only the files of the corpus (sorted by path, each once)
  // whose position modulo N is I.
  std::size_t shard_index = 0;
  std::size_t shard_count = 1;
  std::vector<std::string> run_code_texts;  // as given, passed on to each worker
  std::vector<std::uint64_t> run_codes;
  unsigned timeout_seconds = 600;           // --timeout: per file; 0 for none
  std::optional<std::uint64_t> max_memory;  // --max-memory: each worker's address space
  // --result-window: the bytes of finished results held while the scan
  // waits for the next file in path order.
  std::size_t result_window = std::size_t{64} << 20;
  bool report_peak = false;          // --report-peak
  std::optional<std::string> cache;  // --cache DIR
  bool with_output = false;          // --with-output, passed on to each worker
  bool with_colours = false;         // --with-colours, passed on to each worker
};

struct MergeOptions {
  std::vector<std::string> inputs;  // result files, or directories of *.jsonl files
  std::optional<std::string> output;
};

struct WorkerOptions {
  std::string file;
  ResultFormat format = ResultFormat::Jsonl;
  bool with_output = false;   // --with-output: each run's output window text
  bool with_colours = false;  // --with-colours: each run's colour changes
  std::optional<std::string> plugin;
  std::optional<std::string> plugins_dir;
  std::vector<std::uint64_t> run_codes;
};

// Which mode the arguments (after the program name) ask for; None when they
// are an ordinary one-database run.
enum class ScanMode { None, Scan, Merge, Worker };
ScanMode scan_mode_of(const std::vector<std::string>& args);

// Each parser returns false with error set to one line (without the
// "glimra-host: " prefix) on a bad option.
bool parse_scan_options(const std::vector<std::string>& args, ScanOptions& options, std::string& error);
bool parse_merge_options(const std::vector<std::string>& args, MergeOptions& options, std::string& error);
bool parse_worker_options(const std::vector<std::string>& args, WorkerOptions& options, std::string& error);

}  // namespace glimra_host::scan
