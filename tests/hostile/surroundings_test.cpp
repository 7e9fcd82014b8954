// glimra-host among hostile surroundings: every path it opens or writes tried
// as a missing file, a directory, a FIFO, a device, a dangling link, a name
// too long or holding control bytes, a directory it may not write and a full
// disk; inputs that come through a pipe or never end; standard output that
// cannot be written; memory that runs out. Each case ends with one clear line
// (or works), loses nothing and leaves no temporary file behind.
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
  alarm(60);
}

// Runs glimra-host. Standard output goes to `out_fd` when it is given (and is
// then not collected), else to a file; standard error to a file. Both files
// live in a folder of their own, apart from the folders the cases look into.
Outcome run_host(const std::vector<std::string>& args, int out_fd = -1) {
  TempDir scratch;
  const std::string out_path = scratch.file("out");
  const std::string err_path = scratch.file("err");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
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
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  Outcome run;
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.status = 128 + WTERMSIG(status);
  if (out_fd < 0) run.out = glimra_test::read_file(out_path);
  run.err = glimra_test::read_file(err_path);
  return run;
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

}  // namespace
