// glimra-host: opens a database, loads a plug-in library and drives it as
// the real host would (load, start, one run per run code, stop, unload), then
// saves and writes views when asked. Standard output carries exactly what the
// plug-in printed to the output window; every problem of the host itself is
// one line on standard error and exit status 2.
#include <signal.h>
#include <unistd.h>
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/binary_loader.h"
#include "host/command_line.h"
#include "host/file_replace.h"
#include "host/kernel.h"
#include "host/listing_reader.h"
#include "host/listing_writer.h"
#include "host/plugin_loader.h"
#include "host/program/kernel_loader.h"
#include "host/views.h"

namespace {

using namespace glimra_host;

// Prints the problem as one line, whatever bytes the names in it hold.
int host_problem(const std::string& message) {
  std::fflush(stdout);
  std::string line = "glimra-host: ";
  for (char c : message) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      line += escaped;
    } else {
      line += c;
    }
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return 2;
}

bool starts_with(const std::string& bytes, const char* magic, std::size_t length) {
  return bytes.size() >= length && std::memcmp(bytes.data(), magic, length) == 0;
}

// Reads the first bytes, which tell a binary from a listing.
bool read_magic(const std::string& path, std::string& magic, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  char bytes[4];
  std::size_t n = std::fread(bytes, 1, sizeof bytes, file);
  bool failed = std::ferror(file) != 0;
  int saved = errno;
  std::fclose(file);
  if (failed) {
    error = path + ": cannot read: " + std::strerror(saved);
    return false;
  }
  magic.assign(bytes, n);
  return true;
}

bool open_database(const CommandLine& line, Database& db, std::string& error) {
  std::string magic;
  if (!read_magic(line.database, magic, error)) return false;
  bool binary = line.raw_arch || starts_with(magic, "\x7f" "ELF", 4) || starts_with(magic, "MZ", 2);
  if (!binary) return load_listing_file(line.database, db, error);
  BinaryOptions options;
  options.raw_arch = line.raw_arch;
  options.base = line.base ? line.base->value : 0;
  options.show_progress = isatty(STDERR_FILENO) == 1;
  return load_binary_database(line.database, options, db, error);
}

// The checks that need no writing, made before the plug-in starts so that a
// run does not end in a failure that was known from the start.
bool check_outputs(const CommandLine& line, std::string& error) {
  std::string reason;
  if (line.save && !can_replace_file(*line.save, reason)) {
    error = *line.save + ": could not save: " + reason;
    return false;
  }
  for (const auto* view : {&line.html, &line.listing}) {
    if (*view && !can_replace_file(**view, reason)) {
      error = **view + ": cannot write the view: " + reason;
      return false;
    }
  }
  return true;
}

std::string without_trailing_separators(std::string directory) {
  while (!directory.empty() && directory.back() == '/') directory.pop_back();
  return directory;
}

void write_output(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

}  // namespace

int main(int argc, char** argv) {
  // A write beyond the file-size limit must fail with EFBIG, so that a save
  // can clean up, rather than end the process.
#if defined(SIGXFSZ)
  signal(SIGXFSZ, SIG_IGN);
#endif
#if defined(_WIN32)
  // The bytes the plug-in printed, and no CR before each LF.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  static char output_buffer[1 << 16];
  std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);

  std::vector<std::string> args(argv + 1, argv + argc);
  CommandLine line;
  std::string error;
  if (!parse_command_line(args, line, error)) return host_problem(error);

  Database db;
  if (!open_database(line, db, error)) return host_problem(error);
  if (!check_address_options(line, db.bits, error)) return host_problem(error);

  std::string plugin_path = line.plugin.value_or(default_plugin_path(db.bits));
  if (plugin_width(plugin_path) != db.bits)
    return host_problem(plugin_path + ": the plug-in is built for " +
                        std::to_string(plugin_width(plugin_path)) + "-bit addresses, the database " +
                        line.database + " has " + std::to_string(db.bits) + "-bit addresses");
  if (!check_outputs(line, error)) return host_problem(error);

  // The kernel library of the plug-in's level and width first: the plug-in
  // names it as a needed library and binds its calls to it.
  LoadedKernel kernel;
  const int level = plugin_level(plugin_path);
  if (!load_kernel(default_kernel_path(level, db.bits), level, db.bits, kernel, error))
    return host_problem(error);
  LoadedPlugin plugin;
  if (!load_plugin(plugin_path, plugin, error)) return host_problem(error);

  Session& session = *kernel.open_session(&db);
  session.plugins_dir = line.plugins_dir ? without_trailing_separators(*line.plugins_dir)
                                         : directory_of(plugin_path);
  session.host_dir = program_directory();
  if (line.cursor) session.cursor = line.cursor->value;
  if (line.select_start) session.selection = SelectedRange{line.select_start->value, line.select_end->value};
  session.output = write_output;

  const plugin_t& descriptor = *plugin.descriptor;
  if (descriptor.init() != PLUGIN_SKIP) {
    for (std::uint64_t code : line.run_codes) {
      if (plugin.interface_level == 7)
        descriptor.run.run7(run_code_ida7(code));
      else
        descriptor.run.run6(run_code_ida6(code));
    }
    descriptor.term();
  }
  unload_plugin(plugin);
  std::fflush(stdout);

  if (line.save && !save_listing(session.db, *line.save, error)) return host_problem(error);
  if (line.html && !write_html_view(session.db, *line.html, error)) return host_problem(error);
  if (line.listing && !write_listing_view(session.db, *line.listing, error))
    return host_problem(error);
  return std::fflush(stdout) == 0 ? 0 : host_problem("cannot write standard output: " +
                                                    std::string(std::strerror(errno)));
}
