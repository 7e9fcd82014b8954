// glimra-host among hostile surroundings: every path it opens or writes tried
// as a missing file, a directory, a FIFO, a device, a dangling link, a name
// too long or holding control bytes, a directory it may not write and a full
// disk; inputs that come through a pipe or never end; standard output that
// cannot be written; memory that runs out; results, lists and names that the
// scan, the merge and the rule check meet; signals that end the host
// half-way. Each case ends with one clear line (or works), loses nothing and
// leaves no temporary file behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run_host.h"
#include "tests/support/temp_dir.h"

namespace {

using glimra_test::TempDir;

const std::string probe32 = std::string(GLIMRA_PROBE_DIR) + "/Probe.so";
const std::string probe64 = std::string(GLIMRA_PROBE_DIR) + "/Probe64.so";

bool as_root() { return geteuid() == 0; }

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

rlim_t address_space_limit = RLIM_INFINITY;
rlim_t file_size_limit = RLIM_INFINITY;
rlim_t open_files_limit = RLIM_INFINITY;

// Runs in the child before exec: the limits of the case, and an alarm so that
// a host that hangs fails the case instead of stalling the test.
void child_setup() {
  if (address_space_limit != RLIM_INFINITY) {
    rlimit limit{address_space_limit, address_space_limit};
    setrlimit(RLIMIT_AS, &limit);
  }
  if (file_size_limit != RLIM_INFINITY) {
    rlimit limit{file_size_limit, file_size_limit};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  if (open_files_limit != RLIM_INFINITY) {
    rlimit limit{open_files_limit, open_files_limit};
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  alarm(60);
}

// A glimra-host that has been started: standard output and standard error
// go to files in a folder of its own, apart from the folders the cases look
// into (standard output to `out_fd` instead when it is given).
struct StartedHost {
  pid_t pid = -1;
  TempDir scratch;
  bool collect_out = true;
};

void start_host(StartedHost& host, const std::vector<std::string>& args, int out_fd = -1) {
  const std::string out_path = host.scratch.file("out");
  const std::string err_path = host.scratch.file("err");
  host.collect_out = out_fd < 0;
  host.pid = fork();
  if (host.pid < 0) throw std::runtime_error("fork failed");
  if (host.pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = out_fd >= 0 ? out_fd : open(out_path.c_str(), O_WRONLY | O_CREAT, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT, 0600);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    child_setup();
    std::vector<char*> argv{const_cast<char*>(GLIMRA_HOST_PATH)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(GLIMRA_HOST_PATH, argv.data());
    _exit(127);
  }
}

Outcome wait_host(StartedHost& host) {
  int status = 0;
  while (waitpid(host.pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  Outcome run;
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.status = 128 + WTERMSIG(status);
  if (host.collect_out) run.out = glimra_test::read_file(host.scratch.file("out"));
  run.err = glimra_test::read_file(host.scratch.file("err"));
  return run;
}

// Runs glimra-host to its end.
Outcome run_host(const std::vector<std::string>& args, int out_fd = -1) {
  StartedHost host;
  start_host(host, args, out_fd);
  return wait_host(host);
}

// As the host shows a name in its messages: control bytes as \xHH.
std::string shown(const std::string& name) {
  std::string text;
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      text += escaped;
    } else {
      text += c;
    }
  }
  return text;
}

// A listing far larger than a page, so that a small file-size limit stops
// every output part-way.
std::string big_listing() {
  std::string body = "bits 32\n";
  for (int i = 0; i < 2000; ++i) body += "code " + std::to_string(0x1000 + 4 * i) + " 4 mov eax, ebx\n";
  return body;
}

// Everything under a folder with the type and device number of each entry,
// so that a case shows any file it created, removed or changed in kind.
std::set<std::string> snapshot(const std::string& folder) {
  std::set<std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(
           folder, std::filesystem::directory_options::skip_permission_denied)) {
    struct stat info;
    if (lstat(entry.path().c_str(), &info) != 0) continue;
    entries.insert(entry.path().string() + " " + std::to_string(info.st_mode & S_IFMT) + " " +
                   std::to_string(info.st_rdev));
  }
  return entries;
}

enum class Role { Database, Plugin, PluginsDir, RuleFile, Save, Html, Listing };
enum class Kind {
  MissingParent,
  Directory,
  Unreadable,
  Fifo,
  Device,
  DanglingLink,
  TooLong,
  ControlBytes,
  ReadOnlyFolder,
  FileSizeLimit,
  FullDevice,
};

const char* role_name(Role role) {
  switch (role) {
    case Role::Database: return "DATABASE";
    case Role::Plugin: return "--plugin";
    case Role::PluginsDir: return "--plugins-dir";
    case Role::RuleFile: return "rule file";
    case Role::Save: return "--save";
    case Role::Html: return "--html";
    case Role::Listing: return "--listing";
  }
  return "";
}

struct Case {
  Role role;
  Kind kind;
  int status;          // expected exit status
  std::string reason;  // in the one line on standard error; empty: no line
};

// The folder a case works in, with a valid database beside the path under test.
struct Scene {
  TempDir dir;
  std::string db = dir.write("db.lst", big_listing());
  std::string rules = dir.file("rules");  // the --plugins-dir of the rule file cases

  // The path of this kind, made in the folder (or a system path where only
  // that gives the kind).
  std::string make(Kind kind, bool output) {
    switch (kind) {
      case Kind::MissingParent: return output ? dir.file("absent/out") : dir.file("absent");
      case Kind::Directory: std::filesystem::create_directory(dir.file("folder")); return dir.file("folder");
      case Kind::Unreadable:
        dir.write("locked", "bits 32\n");
        chmod(dir.file("locked").c_str(), 0);
        return dir.file("locked");
      case Kind::Fifo: mkfifo(dir.file("fifo").c_str(), 0600); return dir.file("fifo");
      case Kind::Device:
        // The same device as /dev/null, made here where the case can see it.
        if (as_root() && mknod(dir.file("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
          return dir.file("null");
        return "/dev/null";
      case Kind::DanglingLink:
        std::filesystem::create_symlink(dir.file("nowhere"), dir.file("dangling"));
        return dir.file("dangling");
      case Kind::TooLong: return dir.file(std::string(300, 'n'));
      case Kind::ControlBytes: return output ? dir.file("new\x01line\x1b/out") : dir.file("new\x01line\x1b");
      case Kind::ReadOnlyFolder:
        // Root writes any folder whatever its mode bits; /proc takes no new
        // file even from root.
        if (as_root()) return "/proc/glimra-surroundings-test";
        std::filesystem::create_directory(dir.file("readonly"));
        chmod(dir.file("readonly").c_str(), 0555);
        return dir.file("readonly/out");
      case Kind::FileSizeLimit: return dir.write("precious", "precious\n");
      case Kind::FullDevice: return "/dev/full";
    }
    return "";
  }
};

// The rule file cases put the path's kind at the rule file's place.
std::string make_rule_file(Scene& scene, Kind kind) {
  std::filesystem::create_directory(scene.rules);
  const std::string place = scene.rules + "/Glimra.kvt";
  switch (kind) {
    case Kind::Directory: std::filesystem::create_directory(place); break;
    case Kind::Unreadable:
      scene.dir.write("rules/Glimra.kvt", "<BEGIN PROCESS INSTRUCTIONS>\n");
      chmod(place.c_str(), 0);
      break;
    case Kind::Fifo: mkfifo(place.c_str(), 0600); break;
    case Kind::Device:
      if (!as_root() || mknod(place.c_str(), S_IFCHR | 0666, makedev(1, 5)) != 0)
        std::filesystem::create_symlink("/dev/zero", place);  // endless
      break;
    case Kind::DanglingLink: std::filesystem::create_symlink(scene.dir.file("nowhere"), place); break;
    default: break;
  }
  return scene.rules;
}

std::vector<std::string> arguments(Role role, const Scene& scene, const std::string& path) {
  const std::string glimra32 = glimra_test::plugin_path("Glimra.so");
  switch (role) {
    case Role::Database: return {path, "--plugin", probe32, "--", "1"};
    case Role::Plugin: return {scene.db, "--plugin", path, "--", "1"};
    case Role::PluginsDir:
    case Role::RuleFile: return {scene.db, "--plugin", glimra32, "--plugins-dir", path, "--", "3"};
    case Role::Save: return {scene.db, "--plugin", probe32, "--save", path, "--", "1"};
    case Role::Html: return {scene.db, "--plugin", probe32, "--html", path, "--", "1"};
    case Role::Listing: return {scene.db, "--plugin", probe32, "--listing", path, "--", "1"};
  }
  return {};
}

bool is_output(Role role) { return role == Role::Save || role == Role::Html || role == Role::Listing; }

// The sweep. Inputs: the host's own line names the file and why. The rule
// file is the plug-in's: whatever stands in its place, the plug-in says it
// could not be opened and goes on. Outputs: refused before the plug-in runs
// when that can be known, else after it; a device is written through.
const std::vector<Case>& cases() {
  const std::string no_file = "No such file or directory";
  const std::string too_long = "File name too long";
  const std::string no_reader = "no process opened the FIFO for reading";
  const std::string dangling = "it is a symbolic link to a file that does not exist";
  static const std::vector<Case> all = [&] {
    std::vector<Case> list = {
        {Role::Database, Kind::MissingParent, 2, "cannot open: " + no_file},
        {Role::Database, Kind::Directory, 2, "cannot read: Is a directory"},
        {Role::Database, Kind::Unreadable, 2, "cannot open: Permission denied"},
        {Role::Database, Kind::Device, 2, "no items and no inf line"},
        {Role::Database, Kind::DanglingLink, 2, "cannot open: " + no_file},
        {Role::Database, Kind::TooLong, 2, "cannot open: " + too_long},
        {Role::Database, Kind::ControlBytes, 2, "cannot open: " + no_file},
        {Role::Plugin, Kind::MissingParent, 2, "cannot load the plug-in: "},
        {Role::Plugin, Kind::Directory, 2, "cannot load the plug-in: it is a directory"},
        {Role::Plugin, Kind::Unreadable, 2, "cannot load the plug-in: "},
        {Role::Plugin, Kind::Fifo, 2, "cannot load the plug-in: it is not a regular file"},
        {Role::Plugin, Kind::Device, 2, "cannot load the plug-in: it is not a regular file"},
        {Role::Plugin, Kind::DanglingLink, 2, "cannot load the plug-in: "},
        {Role::Plugin, Kind::TooLong, 2, "cannot load the plug-in: "},
        {Role::Plugin, Kind::ControlBytes, 2, "cannot load the plug-in: "},
    };
    for (Kind kind : {Kind::MissingParent, Kind::Directory, Kind::Fifo, Kind::Device, Kind::DanglingLink,
                      Kind::TooLong, Kind::ControlBytes})
      list.push_back({Role::PluginsDir, kind, 0, ""});
    for (Kind kind : {Kind::Directory, Kind::Unreadable, Kind::Fifo, Kind::Device, Kind::DanglingLink})
      list.push_back({Role::RuleFile, kind, 0, ""});
    for (Role role : {Role::Save, Role::Html, Role::Listing}) {
      const std::string how = role == Role::Save ? "could not save: " : "cannot write the view: ";
      list.push_back({role, Kind::MissingParent, 2, how + no_file});
      list.push_back({role, Kind::Directory, 2, how + "Is a directory"});
      list.push_back({role, Kind::Fifo, 2, how + no_reader});
      list.push_back({role, Kind::Device, 0, ""});
      list.push_back({role, Kind::DanglingLink, 2, how + dangling});
      list.push_back({role, Kind::TooLong, 2, how + too_long});
      list.push_back({role, Kind::ControlBytes, 2, how + no_file});
      list.push_back(
          {role, Kind::ReadOnlyFolder, 2, how + (as_root() ? no_file : std::string("Permission denied"))});
      list.push_back({role, Kind::FileSizeLimit, 2, how + "File too large"});
      list.push_back({role, Kind::FullDevice, 2, how + "No space left on device"});
    }
    return list;
  }();
  return all;
}

TEST(Surroundings, EveryPathTheHostTouchesFailsCleanly) {
  for (const Case& c : cases()) {
    if (c.kind == Kind::Unreadable && as_root()) continue;  // root reads any file
    Scene scene;
    const bool rule_file = c.role == Role::RuleFile;
    const std::string path =
        rule_file ? make_rule_file(scene, c.kind) : scene.make(c.kind, is_output(c.role));
    SCOPED_TRACE(std::string(role_name(c.role)) + " " + shown(path) + " (kind " +
                 std::to_string(static_cast<int>(c.kind)) + ")");
    const std::set<std::string> before = snapshot(scene.dir.path());
    const std::string db_before = glimra_test::read_file(scene.db);
    struct stat system_file {};
    const bool outside = path.rfind(scene.dir.path(), 0) != 0;
    if (outside) stat(path.c_str(), &system_file);

    file_size_limit = c.kind == Kind::FileSizeLimit ? 4096 : RLIM_INFINITY;
    const Outcome result = run_host(arguments(c.role, scene, path));
    file_size_limit = RLIM_INFINITY;

    EXPECT_EQ(result.status, c.status) << result.err;
    if (c.reason.empty()) {
      EXPECT_EQ(result.err, "");
    } else {
      EXPECT_EQ(result.err.rfind("glimra-host: " + shown(path) + ": ", 0), 0u) << result.err;
      EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
    if (c.role == Role::PluginsDir || rule_file) {
      EXPECT_NE(result.out.find("+ Configuration file \"Glimra.kvt\" could not be opened.\n"),
                std::string::npos)
          << result.out;
    }
    if (is_output(c.role) && c.kind == Kind::Device) {
      EXPECT_EQ(result.out, "probe start\nrun 1\nprobe stop\n");
    }
    // Nothing created, removed or changed in kind, beside the target or
    // elsewhere in the folder; the database and a refused target unchanged.
    EXPECT_EQ(snapshot(scene.dir.path()), before);
    EXPECT_EQ(glimra_test::read_file(scene.db), db_before);
    if (c.kind == Kind::FileSizeLimit) {
      EXPECT_EQ(glimra_test::read_file(path), "precious\n");
    }
    if (outside && c.kind != Kind::ReadOnlyFolder) {
      struct stat after {};
      ASSERT_EQ(stat(path.c_str(), &after), 0);
      EXPECT_EQ(after.st_mode & S_IFMT, system_file.st_mode & S_IFMT);
      EXPECT_EQ(after.st_rdev, system_file.st_rdev);
    }
    if (c.kind == Kind::ReadOnlyFolder && as_root()) {
      EXPECT_FALSE(std::filesystem::exists(path));
    }
    if (c.kind == Kind::Unreadable) chmod(path.c_str(), 0600);
    if (c.kind == Kind::ReadOnlyFolder && !as_root()) chmod(scene.dir.file("readonly").c_str(), 0755);
  }
}

// A regular file that exists is still replaced atomically, and a FIFO with a
// reader or a device node is written through and stays what it was.
TEST(Surroundings, OutputsToSpecialFilesAreWrittenThroughAndStay) {
  TempDir dir;
  const std::string db = dir.write("db.lst", "bits 32\ncode 0x1000 4 nop\n");
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = glimra_test::read_file(fifo); });
  Outcome result = run_host({db, "--plugin", probe32, "--save", fifo, "--", "1"});
  reader.join();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(received.find("code 0x1000 4 nop\ncolour 0x1000 0x123456\n"), std::string::npos) << received;
  struct stat info;
  ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));

  // --save /dev/stdout prints after the output window, on the same stream.
  result = run_host({db, "--plugin", probe32, "--save", "/dev/stdout", "--", "1"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out.rfind("probe start\nrun 1\nprobe stop\nbits 32\n", 0), 0u) << result.out;
}

// DATABASE through a pipe or a FIFO is read once, as a stream: the same run
// as from the file.
TEST(Surroundings, DatabaseThroughAPipeIsReadOnce) {
  TempDir dir;
  const std::string text = "bits 32\nentry 0x1000\ncode 0x1000 4 nop\n";
  const std::string db = dir.write("db.lst", text);
  const Outcome from_file = run_host({db, "--plugin", probe32, "--", "0"});
  ASSERT_EQ(from_file.status, 0) << from_file.err;

  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] {
    int fd = open(fifo.c_str(), O_WRONLY);
    // In pieces, as a decompressor would give them.
    for (char c : text) (void)!write(fd, &c, 1);
    close(fd);
  });
  const Outcome from_fifo = run_host({fifo, "--plugin", probe32, "--", "0"});
  writer.join();
  EXPECT_EQ(from_fifo.status, 0) << from_fifo.err;
  EXPECT_EQ(from_fifo.out, from_file.out);

  // An ELF binary's magic is told from the bytes already taken from the pipe.
  const std::string elf =
      glimra_test::read_file(std::string(GLIMRA_SOURCE_DIR) + "/fuzz/corpus/fuzz_elf/x86_64_symbols.elf");
  {
    const std::string file = dir.write("bin.elf", elf);
    const Outcome binary_file = run_host({file, "--", "11"});
    std::thread elf_writer([&] {
      int fd = open(fifo.c_str(), O_WRONLY);
      (void)!write(fd, elf.data(), elf.size());
      close(fd);
    });
    const Outcome binary_fifo = run_host({fifo, "--", "11"});
    elf_writer.join();
    EXPECT_EQ(binary_fifo.status, binary_file.status) << binary_fifo.err;
    EXPECT_EQ(binary_fifo.out, binary_file.out);
  }
}

// Standard output that cannot be written, after the output window printed:
// one line and status 2, and the save still happens.
TEST(Surroundings, LostStandardOutputIsAFailure) {
  TempDir dir;
  const std::string db = dir.write("db.lst", "bits 32\ncode 0x1000 4 nop\n");
  const std::string saved = dir.file("saved.lst");

  int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  Outcome result = run_host({db, "--plugin", probe32, "--save", saved, "--", "3"}, full);
  close(full);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "glimra-host: cannot write standard output: No space left on device\n");
  EXPECT_TRUE(std::filesystem::exists(saved));

  std::filesystem::remove(saved);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);  // the reader is gone before anything is written
  result = run_host({db, "--plugin", probe32, "--save", saved, "--", "3"}, ends[1]);
  close(ends[1]);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "glimra-host: cannot write standard output: Broken pipe\n");
  EXPECT_TRUE(std::filesystem::exists(saved));
}

// Address-space limits change nothing under the sanitizers' huge shadow
// mappings but failure; those builds skip the memory cases.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// An input without end stops at the stated limit: a quarter of the memory,
// here of the lowered address space.
TEST(Surroundings, AnEndlessInputStopsAtTheLimit) {
  if (sanitized) GTEST_SKIP() << "address-space limit under a sanitizer";
  address_space_limit = rlim_t{512} << 20;
  const Outcome result = run_host({"/dev/zero", "--plugin", probe32, "--", "1"});
  address_space_limit = RLIM_INFINITY;
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "glimra-host: /dev/zero: the input is longer than 128 MiB, the most a pipe or device "
            "may hold (a quarter of the memory); give it as a regular file\n");
}

// Memory that runs out, inside a plug-in command or in the host itself: one
// line naming what was being done, status 2, what was printed kept.
TEST(Surroundings, RunningOutOfMemoryIsOneLine) {
  if (sanitized) GTEST_SKIP() << "address-space limit under a sanitizer";
  TempDir dir;
  const std::string db = dir.write("db.lst", "bits 32\ncode 0x1000 4 nop\n");
  address_space_limit = rlim_t{512} << 20;
  Outcome result = run_host({db, "--plugin", probe32, "--", "1", "4", "1"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "probe start\nrun 1\nrun 4\n");
  EXPECT_EQ(result.err, "glimra-host: out of memory while running run code 4\n");

  // A listing whose items need more memory than the limit leaves.
  std::string body = "bits 32\n";
  for (int i = 0; i < 1000000; ++i) body += "code " + std::to_string(0x1000 + 4 * i) + " 4 mov eax, ebx\n";
  const std::string big = dir.write("big.lst", body);
  address_space_limit = rlim_t{96} << 20;
  result = run_host({big, "--plugin", probe32, "--", "1"});
  address_space_limit = RLIM_INFINITY;
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "glimra-host: out of memory while reading the database " + big + "\n");
}

// A binary is mapped, and the sweep gives its code pages back: operand texts
// read them from the file again. A file emptied by someone else meanwhile
// ends the run with one line, not a bus error.
TEST(Surroundings, ABinaryThatShrinksUnderTheHostIsOneLine) {
  if (sanitized) GTEST_SKIP() << "the sanitizers keep SIGBUS for themselves";
  TempDir dir;
  const std::string binary = dir.file("program");
  {
    std::ifstream in(GLIMRA_HOST_PATH, std::ios::binary);
    std::ofstream out(binary, std::ios::binary);
    out << in.rdbuf();
  }
  setenv("PROBE_TRUNCATE", binary.c_str(), 1);
  const Outcome result = run_host({binary, "--plugin", probe64, "--", "43"});
  unsetenv("PROBE_TRUNCATE");
  EXPECT_EQ(result.status, 2) << result.err;
  EXPECT_EQ(result.out.rfind("probe start\nrun 43\n", 0), 0u) << result.out.substr(0, 200);
  EXPECT_EQ(result.err, "glimra-host: an input file shrank while running run code 43\n");
}

// --- The scan, the merge and the rule check ---------------------------------

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string hex_of(const std::string& bytes) {
  std::string hex;
  for (unsigned char c : bytes) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", c);
    hex += two;
  }
  return hex;
}

const std::string small_listing = "bits 32\ncode 0x1000 4 nop\n";

// A listing of a few megabytes, whose writing as a view or a save lasts long
// enough to be caught half-way.
std::string listing_of(int items) {
  std::string body = "bits 32\n";
  body.reserve(static_cast<std::size_t>(items) * 40);
  for (int i = 0; i < items; ++i) body += "code " + std::to_string(0x1000 + 4 * i) + " 4 mov eax, ebx\n";
  return body;
}

// Names are bytes: two that differ only in bytes that are not UTF-8 are two
// files, each kept exactly, in one order for the scan, its shards and the
// merge; a line feed in a name cannot forge a header of the text format.
TEST(Surroundings, NamesAreBytesThroughTheScanAndTheMerge) {
  TempDir dir;
  const std::string corpus = dir.file("corpus");
  std::filesystem::create_directory(corpus);
  const std::vector<std::string> names = {"bad\x80.lst",     "bad\x81.lst",   "bad\xff.lst",
                                          "bad\xc3\xa9.lst", "new\nline.lst", "plain.lst"};
  for (const auto& name : names) dir.write("corpus/" + name, small_listing);
  const std::vector<std::string> scan = {"--scan", corpus, "--plugin", probe32};
  auto with = [](std::vector<std::string> args, std::initializer_list<std::string> more) {
    args.insert(args.end(), more);
    return args;
  };

  const Outcome whole = run_host(with(scan, {"--", "1"}));
  ASSERT_EQ(whole.status, 0) << whole.err;
  const std::vector<std::string> lines = lines_of(whole.out);
  ASSERT_EQ(lines.size(), names.size()) << whole.out;
  // Sorted by the bytes of the name; the names that are not UTF-8 carry
  // them all, those that are carry none.
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
  });
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    const bool utf8 = sorted[i].find_first_of("\x80\x81\xff") == std::string::npos;
    const std::string bytes = "\"path_bytes\":\"" + hex_of(corpus + "/" + sorted[i]) + "\"";
    EXPECT_EQ(lines[i].find(bytes) != std::string::npos, !utf8) << lines[i].substr(0, 200);
    EXPECT_EQ(lines[i].find("path_bytes") != std::string::npos, !utf8) << lines[i].substr(0, 200);
  }

  // The scan's own output merges to itself, and shards merge to it.
  Outcome merged = run_host({"--merge-results", dir.write("whole.jsonl", whole.out)});
  EXPECT_EQ(merged.status, 0) << merged.err;
  EXPECT_EQ(merged.out, whole.out);
  for (int i = 0; i < 2; ++i) {
    const Outcome shard = run_host(with(
        scan, {"--shard", std::to_string(i) + "/2", "-o", dir.file("s" + std::to_string(i)), "--", "1"}));
    ASSERT_EQ(shard.status, 0) << shard.err;
  }
  merged = run_host({"--merge-results", dir.file("s1"), dir.file("s0")});
  EXPECT_EQ(merged.status, 0) << merged.err;
  EXPECT_EQ(merged.out, whole.out);

  // A line written before names kept their bytes (U+FFFD alone) still merges.
  const std::string& first = lines[0];
  const std::size_t at = first.find(",\"path_bytes\":");
  ASSERT_NE(at, std::string::npos);
  const std::string old_line = first.substr(0, at) + first.substr(first.find(',', at + 1)) + "\n";
  merged = run_host({"--merge-results", dir.write("old.jsonl", old_line)});
  EXPECT_EQ(merged.status, 0) << merged.err;
  EXPECT_EQ(merged.out, old_line);

  // One header a file; the line feed shown as the host's messages show it.
  const Outcome text = run_host(with(scan, {"--format", "text", "--", "1"}));
  ASSERT_EQ(text.status, 0) << text.err;
  std::size_t headers = 0;
  for (const auto& line : lines_of(text.out)) headers += line.rfind("==> ", 0) == 0 ? 1 : 0;
  EXPECT_EQ(headers, names.size()) << text.out;
  EXPECT_NE(text.out.find("==> " + corpus + "/new\\x0aline.lst <==\n"), std::string::npos) << text.out;
}

// Inputs of the merge, the scan's list and the rule check that are not
// results, are special files or never end: one line naming the file (and the
// line), status 2, nothing written, no temporary file left.
TEST(Surroundings, BadInputsOfTheNewerModesAreOneLine) {
  TempDir dir;
  const std::string tmp = dir.file("tmp");
  std::filesystem::create_directory(tmp);
  const std::string listing = dir.write("one.lst", small_listing);
  const Outcome scanned = run_host({"--scan", listing, "--plugin", probe32, "--", "1"});
  ASSERT_EQ(scanned.status, 0) << scanned.err;
  const std::string valid = scanned.out.substr(0, scanned.out.size() - 1);  // without its line feed
  const std::string rules = std::string(GLIMRA_SOURCE_DIR) + "/examples/Glimra.kvt";
  const std::string endless =
      "the input is longer than 128 MiB, the most a pipe or device may hold (a quarter of the memory); give "
      "it as a regular file";

  struct Row {
    std::string what;
    std::vector<std::string> args;
    std::string line;  // after "glimra-host: "
    bool unending = false;
  };
  auto merge_of = [&](const std::string& name, const std::string& content) {
    return std::vector<std::string>{"--merge-results", dir.write(name, content)};
  };
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = valid;
    text.replace(text.find(from), from.size(), to);
    return text + "\n";
  };
  mkfifo(dir.file("folder.jsonl").c_str(), 0600);  // not in a folder of results: never touched
  std::filesystem::create_directory(dir.file("results"));
  dir.write("results/a.jsonl", valid + "\n");
  mkfifo(dir.file("results/b.jsonl").c_str(), 0600);

  const std::vector<Row> rows = {
      {"NUL and garbage after a result", merge_of("nul.jsonl", valid + std::string("\0garbage\n", 9)),
       dir.file("nul.jsonl") + ":1: not a result line"},
      {"a line of garbage after a result", merge_of("after.jsonl", valid + "\n" + std::string("\0x\n", 3)),
       dir.file("after.jsonl") + ":2: not a result line"},
      {"a byte-order mark", merge_of("bom.jsonl", "\xef\xbb\xbf" + valid + "\n"),
       dir.file("bom.jsonl") + ":1: not a result line"},
      {"a path alone", merge_of("path.jsonl", "{\"path\":\"x\"}\n"),
       dir.file("path.jsonl") + ":1: not a result line"},
      {"a version and a path alone", merge_of("short.jsonl", "{\"version\":1,\"path\":\"x\"}\n"),
       dir.file("short.jsonl") + ":1: not a result line"},
      {"blanks between the keys", merge_of("blank.jsonl", replaced(",\"sha256\"", ", \"sha256\"")),
       dir.file("blank.jsonl") + ":1: not a result line"},
      {"path bytes that are not the path",
       merge_of("bytes.jsonl", replaced(",\"sha256\"", ",\"path_bytes\":\"2f\",\"sha256\"")),
       dir.file("bytes.jsonl") + ":1: not a result line"},
      {"an unknown version", merge_of("version.jsonl", replaced("\"version\":1", "\"version\":7")),
       dir.file("version.jsonl") + ":1: a result line of version 7; this host reads version 1"},
      {"no line feed at the end", merge_of("cut.jsonl", valid),
       dir.file("cut.jsonl") + ":1: not a result line: it has no line feed"},
      {"a FIFO in a folder of results",
       {"--merge-results", dir.file("results")},
       dir.file("results/b.jsonl") +
           ": not a regular file; a folder of results is read for its regular *.jsonl files"},
      {"results from /dev/zero",
       {"--merge-results", "/dev/zero"},
       "/dev/zero: cannot read: " + endless,
       true},
      {"a list of paths from /dev/zero",
       {"--scan", "--from-list", "/dev/zero"},
       "/dev/zero: cannot read the list of paths: " + endless,
       true},
      {"a rule check's database from /dev/zero",
       {"--check-rules", rules, "--database", "/dev/zero"},
       "/dev/zero: " + endless,
       true},
      {"--rules from /dev/zero",
       {listing, "--plugin", probe32, "--rules", "/dev/zero", "--", "1"},
       "/dev/zero: cannot read the rule file: " + endless,
       true},
      {"--rules from /dev/zero in a scan",
       {"--scan", listing, "--plugin", probe32, "--rules", "/dev/zero"},
       "/dev/zero: cannot read the rule file: " + endless,
       true},
  };
  setenv("TMPDIR", tmp.c_str(), 1);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.unending && sanitized) continue;  // the limit comes from a lowered address space
    const std::set<std::string> before = snapshot(dir.path());
    address_space_limit = row.unending ? rlim_t{512} << 20 : RLIM_INFINITY;
    const Outcome result = run_host(row.args);
    address_space_limit = RLIM_INFINITY;
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "glimra-host: " + shown(row.line) + "\n");
    EXPECT_EQ(snapshot(dir.path()), before);
  }
  unsetenv("TMPDIR");
}

// A FIFO given as results to merge or as the list of paths is read as
// DATABASE is: once a process writes to it.
TEST(Surroundings, FifoInputsOfTheNewerModesAreReadOnce) {
  TempDir dir;
  const std::string listing = dir.write("one.lst", small_listing);
  const Outcome scanned = run_host({"--scan", listing, "--plugin", probe32, "--", "1"});
  ASSERT_EQ(scanned.status, 0) << scanned.err;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto through_fifo = [&](const std::string& content, const std::vector<std::string>& args) {
    std::thread writer([&] {
      int fd = open(fifo.c_str(), O_WRONLY);
      (void)!write(fd, content.data(), content.size());
      close(fd);
    });
    Outcome result = run_host(args);
    writer.join();
    return result;
  };
  Outcome result = through_fifo(scanned.out, {"--merge-results", fifo});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, scanned.out);
  result = through_fifo(listing + "\n", {"--scan", "--from-list", fifo, "--plugin", probe32, "--", "1"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, scanned.out);
}

// More workers than the open-file limit allows: the scan runs fewer, says
// so, and scans every file.
TEST(Surroundings, WorkersAreBoundByTheOpenFileLimit) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("corpus"));
  for (int i = 0; i < 40; ++i) dir.write("corpus/f" + std::to_string(i) + ".lst", small_listing);
  open_files_limit = 48;
  const Outcome result =
      run_host({"--scan", dir.file("corpus"), "--jobs", "520", "--plugin", probe32, "--", "1"});
  open_files_limit = RLIM_INFINITY;
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(lines_of(result.out).size(), 40u);
  EXPECT_EQ(result.err.rfind("scan: --jobs 520 lowered to ", 0), 0u) << result.err;
  EXPECT_NE(result.err.find(" of the 48 files this process may open\nscan: 40 files: 40 scanned, 0 failed"),
            std::string::npos)
      << result.err;
}

// Memory that runs out in a scan's worker, the merge or the check: the line
// names the step and the file, in either format of the scan; nothing is left
// in the temporary directory.
TEST(Surroundings, FailureLinesNameTheStepAndTheFile) {
  if (sanitized) GTEST_SKIP() << "address-space limit under a sanitizer";
  TempDir dir;
  const std::string small = dir.write("small.lst", small_listing);
  const std::string big = dir.write("big.lst", listing_of(1000000));
  std::string results;
  for (int i = 0; i < 1000000; ++i)
    results += "{\"version\":1,\"path\":\"p" + std::to_string(1000000 + i) + "\",\"error\":\"" +
               std::string(80, 'e') + "\"}\n";
  const std::string many = dir.write("many.jsonl", results);
  const std::string rules = std::string(GLIMRA_SOURCE_DIR) + "/examples/Glimra.kvt";
  struct Row {
    std::vector<std::string> args;
    rlim_t megabytes;
    int status;
    std::string line;  // the first line on standard error
    std::string out;   // in standard output
  };
  const std::string loading = "out of memory while reading the database " + big;
  const std::string running = small + ": out of memory while running run code 4";
  const std::string failed =
      "scan: 1 file: 0 scanned, 1 failed; skipped 0 other files, 0 symbolic links, 0 special files";
  const std::vector<Row> rows = {
      {{"--scan", big, "--format", "text", "--plugin", probe32}, 96, 1, "glimra-host: " + loading, ""},
      {{"--scan", big, "--plugin", probe32}, 96, 1, failed, "\"error\":\"" + loading},
      {{"--scan", small, "--format", "text", "--plugin", probe32, "--", "4"},
       512,
       1,
       "glimra-host: " + running,
       ""},
      {{"--scan", small, "--plugin", probe32, "--", "4"}, 512, 1, failed, "\"error\":\"" + running},
      {{"--merge-results", many}, 96, 2, "glimra-host: out of memory while reading the results " + many, ""},
      {{"--check-rules", rules, "--database", big}, 96, 2, "glimra-host: " + loading, ""},
      // Ending without exit handlers still removes the --rules directory.
      {{small, "--plugin", probe32, "--rules", rules, "--", "4"},
       512,
       2,
       "glimra-host: out of memory while running run code 4",
       "run 4\n"},
  };
  const std::string tmp = dir.file("tmp");
  std::filesystem::create_directory(tmp);
  setenv("TMPDIR", tmp.c_str(), 1);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args[0] + " " + row.args[1]);
    address_space_limit = row.megabytes << 20;
    const Outcome result = run_host(row.args);
    address_space_limit = RLIM_INFINITY;
    EXPECT_EQ(result.status, row.status) << result.err;
    std::vector<std::string> err = lines_of(result.err);
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.front(), row.line) << result.err;
    if (row.status == 2) {
      EXPECT_EQ(err.size(), 1u) << result.err;
    }
    EXPECT_NE(result.out.find(row.out), std::string::npos) << result.out.substr(0, 300);
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
  }
  unsetenv("TMPDIR");
}

bool process_gone(pid_t pid) {
  std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat_file, text)) return true;
  const std::size_t close_paren = text.rfind(')');
  return close_paren != std::string::npos && text.size() > close_paren + 2 && text[close_paren + 2] == 'Z';
}

std::vector<pid_t> children_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> children;
  for (pid_t child; in >> child;) children.push_back(child);
  return children;
}

// SIGTERM while a save, a view or the scan's results are being written: the
// temporary file goes with the process, the target stays as it was, and the
// scan's workers end with the scan.
TEST(Surroundings, TerminationLeavesNoTemporaryFileAndNoWorker) {
  TempDir dir;
  // Long enough to write that the poll below sees the temporary file (the
  // sanitizers' build writes some ten times slower).
  const std::string db = dir.write("db.lst", listing_of(sanitized ? 40000 : 300000));
  for (const char* option : {"--save", "--html", "--listing"}) {
    SCOPED_TRACE(option);
    const std::string target = dir.write(std::string("target") + option, "precious\n");
    const std::set<std::string> before = snapshot(dir.path());
    StartedHost host;
    start_host(host, {db, "--plugin", probe32, option, target, "--", "1"});
    // Stopped as soon as a file beside the target appears, then terminated.
    bool caught = false;
    for (int polls = 0; polls < 2000000 && !caught; ++polls) {
      if (snapshot(dir.path()).size() > before.size()) {
        kill(host.pid, SIGSTOP);
        caught = snapshot(dir.path()).size() > before.size();
        kill(host.pid, SIGTERM);
        kill(host.pid, SIGCONT);
      }
      if (!caught && waitpid(host.pid, nullptr, WNOHANG) != 0) break;
    }
    const Outcome result = wait_host(host);
    if (!caught) {
      ADD_FAILURE() << "the host ended before its temporary file was seen: " << result.err;
      continue;
    }
    EXPECT_EQ(result.status, 128 + SIGTERM) << result.err;
    EXPECT_EQ(snapshot(dir.path()), before);
    EXPECT_EQ(glimra_test::read_file(target), "precious\n");
  }

  // A worker that waits for ever: killing the scan ends it too.
  std::filesystem::create_directory(dir.file("out"));
  const std::string results = dir.file("out/results.jsonl");
  StartedHost scan;
  start_host(scan, {"--scan", dir.write("small.lst", small_listing), "--plugin", probe32, "-o", results, "--",
                    "46"});
  std::vector<pid_t> workers;
  for (int polls = 0; polls < 3000 && (workers.empty() || snapshot(dir.file("out")).empty()); ++polls) {
    workers = children_of(scan.pid);
    usleep(10000);
  }
  ASSERT_EQ(workers.size(), 1u);
  ASSERT_EQ(snapshot(dir.file("out")).size(), 1u);  // the results' temporary file
  kill(scan.pid, SIGTERM);
  const Outcome result = wait_host(scan);
  EXPECT_EQ(result.status, 128 + SIGTERM) << result.err;
  EXPECT_TRUE(snapshot(dir.file("out")).empty());
  bool ended = false;
  for (int polls = 0; polls < 3000 && !ended; ++polls) {
    ended = process_gone(workers[0]);
    if (!ended) usleep(10000);
  }
  EXPECT_TRUE(ended) << "worker " << workers[0] << " outlived the scan";
  if (!ended) kill(workers[0], SIGKILL);
}

}  // namespace
