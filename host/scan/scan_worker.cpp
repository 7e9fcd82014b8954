#include "host/scan/scan_worker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "host/kernel/kernel.h"
#include "host/program/command_line.h"
#include "host/program/database_opener.h"
#include "host/program/failure_handlers.h"
#include "host/program/host_problem.h"
#include "host/program/plugin_loader.h"
#include "host/program/plugin_session.h"
#include "host/scan/file_digest.h"
#include "host/scan/file_kind.h"
#include "host/scan/run_capture.h"
#include "host/scan/file_result.h"
#include "host/scan/scan_options.h"
#include "host/scan/spare_cores.h"
#include "host/scan/worker_frames.h"
#include "host/scan/worker_pool.h"

namespace glimra_host::scan {

namespace {

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// The file as opened once: only a regular file is read, never waited on.
struct OpenedFile {
  int fd = -1;
  std::string header;  // the first bytes, enough for an ELF or PE header
  std::uint64_t size = 0;
  ~OpenedFile() {
    if (fd >= 0) close(fd);
  }
};

bool open_file(const std::string& path, OpenedFile& file, std::string& error) {
  file.fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (file.fd < 0) {
    error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    error = path + ": not a regular file";
    return false;
  }
  file.size = static_cast<std::uint64_t>(info.st_size);
  char bytes[4096];
  ssize_t n = pread(file.fd, bytes, sizeof bytes, 0);
  if (n < 0) {
    error = path + ": cannot read: " + std::strerror(errno);
    return false;
  }
  file.header.assign(bytes, static_cast<std::size_t>(n));
  return true;
}

// Loads the database through the descriptor, so that the loaders read the
// very file that was checked; their messages name the path.
bool load_database(const std::string& path, const OpenedFile& file, Database& db, std::string& error) {
  std::string through = "/proc/self/fd/" + std::to_string(file.fd);
  // The scan runs one worker a core (--jobs): a worker sweeps on its own
  // core and the ones the other workers leave idle, as many as its file is
  // worth, and a file larger than a core's share of the scan on as many
  // cores as the shares it holds, idle or not.
  BinaryOptions options;
  options.sweep_threads = borrow_cores(sweep_threads_worth(file.size), core_shares_of(file.size));
  const bool loaded = open_database(through, options, db, error);
  return_cores(options.sweep_threads);
  if (!loaded) replace_all(error, through, path);
  return loaded;
}

void write_stdout(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// One file: true with result set to its result (a JSON line, or the text a
// one-database run prints), false with error set to the one-line reason.
// The plug-in is loaded, started, stopped and unloaded here, once per file,
// so that each database sees it as a fresh run does.
bool scan_file(const WorkerOptions& options, const std::string& path, std::string& result,
               std::string& error) {
  // Each step named, so that memory that runs out says where; the scan adds
  // the file where the step does not name it.
  set_activity("reading the database", path);
  OpenedFile file;
  if (!open_file(path, file, error)) return false;
  FileKind kind = file_kind(file.header, path);
  if (kind == FileKind::Other) kind = FileKind::Listing;
  bool text = options.format == ResultFormat::Text;

  std::string digest;
  if (!text && !sha256_of_descriptor(file.fd, digest, error)) {
    error = path + ": cannot read: " + error;
    return false;
  }

  Database db;
  if (!load_database(path, file, db, error)) return false;

  std::string plugin_path = options.plugin.value_or(default_plugin_path(db.bits));

  // Text: the bytes in order, as a one-database run prints them.
  RunCapture capture;
  SessionSetup setup;
  setup.plugins_dir = options.plugins_dir.value_or(directory_of(plugin_path));
  while (setup.plugins_dir.size() > 1 && setup.plugins_dir.back() == '/') setup.plugins_dir.pop_back();
  SessionFacts session;
  session.plugins_dir = setup.plugins_dir;
  setup.host_dir = program_directory();
  if (text) setup.output = [&result](std::string_view piece) { result.append(piece); };
  else setup.output = capture.sink();
  PluginSession plugin;
  set_activity("loading the plug-in", plugin_path);
  if (!plugin.load(plugin_path, db, path, std::move(setup), error)) return false;
  const Database& session_db = plugin.database();
  session.interface_level = plugin.interface_level();
  const ResultOptions result_options{options.with_output, options.with_colours};

  set_activity("starting the plug-in");
  if (plugin.start()) {
    for (std::uint64_t code : options.run_codes) {
      set_activity("running run code", std::to_string(static_cast<std::int64_t>(code)));
      if (!text)
        capture.begin_run(code, session_db, wants_colours(code, session.interface_level, result_options));
      plugin.run(code);
      if (!text) capture.end_run(session_db);
    }
    set_activity("stopping the plug-in");
    plugin.stop();
  }
  plugin.unload();

  if (!text) {
    set_activity("writing the result");
    FileFacts facts;
    facts.sha256 = digest;
    facts.format = file_kind_name(kind);
    std::string architecture = binary_architecture(kind, file.header);
    if (!architecture.empty()) facts.architecture = architecture;
    result = scanned_result_line(path, facts, session_db, session, capture, result_options);
  }
  return true;
}

// Serves the files that come on standard input, one after the other, until
// the input ends (see worker_frames.h for what crosses the pipes).
int serve_files(const WorkerOptions& options) {
  for (;;) {
    std::string header;
    char c = 0;
    while (read_exactly(STDIN_FILENO, &c, 1) && c != '\n') {
      header.push_back(c);
      if (header.size() > 20) return host_problem("a scan worker's request is not a path's length");
    }
    if (header.empty()) return 0;  // the scan has no more files
    std::size_t size = 0;
    if (!parse_frame_length(header, size))
      return host_problem("a scan worker's request is not a path's length");
    std::string path(size, '\0');
    if (!read_exactly(STDIN_FILENO, path.data(), size))
      return host_problem("a scan worker's request was cut short");
    std::string result;
    std::string error;
    const bool scanned = scan_file(options, path, result, error);
    const std::string& payload = scanned ? result : error;
    if (!write_all(STDOUT_FILENO,
                   frame_header(scanned ? FrameStatus::Result : FrameStatus::Failed, payload.size())) ||
        !write_all(STDOUT_FILENO, payload))
      return 2;  // the scan has gone
  }
}

}  // namespace

int run_scan_worker(const std::vector<std::string>& args) {
  WorkerOptions options;
  std::string error;
  if (!parse_worker_options(args, options, error)) return host_problem(error);
  end_with_parent();
  if (options.file == "-") return serve_files(options);
  std::string result;
  if (!scan_file(options, options.file, result, error)) return host_problem(error);
  write_stdout(result);
  if (std::fflush(stdout) != 0)
    return host_problem("cannot write standard output: " + std::string(std::strerror(errno)));
  return 0;
}

}  // namespace glimra_host::scan
