// Writing the views to their files: replaced whole or not at all, terminals
// and FIFOs written directly, one error line that names the file.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "host/views/views.h"
#include "tests/support/leaving_fifo_reader.h"
#include "tests/support/temp_dir.h"
#include "tests/views/view_fixture.h"

namespace {

using namespace glimra_host;
using glimra_test::read_file;
using glimra_test::TempDir;

using Writer = bool (*)(const Database&, const std::string&, std::string&);

// Pairs each writer with its marker, so that one test body can loop over both views and hold them
// to the same file rules.
struct NamedWriter {
  const char* name;
  Writer write;
  const char* marker;  // a text every output of this view holds
};

const NamedWriter writers[] = {
    {"html", &write_html_view, "<!DOCTYPE html>"},
    {"listing", &write_listing_view, "; Glimra listing view"},
};

// Counts the directory's direct entries. The tests compare the result with the number of files
// they made themselves, so a leftover temporary shows up as one too many.
std::size_t entries_in(const std::string& dir) {
  std::size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    (void)entry;
    ++n;
  }
  return n;
}

// Reads everything from fd until the writer closes its end.
std::string drain(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    // Zero means that no writer has the other end open any more. A negative result, an error, also
    // ends the loop, and the text read so far is returned.
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

TEST(ViewFiles, WriteANewFileAndReplaceAnOldOne) {
  Database db = glimra_test::sample_database();
  for (const NamedWriter& w : writers) {
    SCOPED_TRACE(w.name);
    TempDir dir;
    std::string path = dir.file("view.out");
    std::string error;
    ASSERT_TRUE(w.write(db, path, error)) << error;
    EXPECT_NE(read_file(path).find(w.marker), std::string::npos);

    dir.write("old.out", "old content");
    // chmod sets exactly 0640 whatever the umask is, so the mode check below shows whether the
    // replacement took over the old file's permissions.
    chmod(dir.file("old.out").c_str(), 0640);
    ASSERT_TRUE(w.write(db, dir.file("old.out"), error)) << error;
    EXPECT_NE(read_file(dir.file("old.out")).find(w.marker), std::string::npos);
    struct stat info;
    ASSERT_EQ(stat(dir.file("old.out").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(entries_in(dir.path()), 2u);  // no temporary left behind
  }
}

// The new content has to reach the link's target. Renaming a finished file over link.html would
// turn the link into a regular file and leave "old" in real.html.
TEST(ViewFiles, ASymbolicLinkStaysALink) {
  Database db = glimra_test::sample_database();
  TempDir dir;
  dir.write("real.html", "old");
  std::filesystem::create_symlink(dir.file("real.html"), dir.file("link.html"));
  std::string error;
  ASSERT_TRUE(write_html_view(db, dir.file("link.html"), error)) << error;
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.html")));
  EXPECT_NE(read_file(dir.file("real.html")).find("<!DOCTYPE html>"), std::string::npos);
}

TEST(ViewFiles, FailuresNameTheFileAndLeaveNothing) {
  Database db = glimra_test::sample_database();
  for (const NamedWriter& w : writers) {
    SCOPED_TRACE(w.name);
    TempDir dir;
    std::string error;

    std::string missing = dir.file("no/such/dir/view.out");
    EXPECT_FALSE(w.write(db, missing, error));
    EXPECT_EQ(error, missing + ": cannot write the view: No such file or directory");

    // The temporary directory itself is the target here. Its message ends in a fixed text of the
    // writer's own, not in the system's "Is a directory".
    EXPECT_FALSE(w.write(db, dir.path(), error));
    EXPECT_EQ(error, dir.path() + ": cannot write the view: it is a directory");

    // With no name to put before the colon, this error has a form of its own.
    EXPECT_FALSE(w.write(db, "", error));
    EXPECT_EQ(error, "cannot write a view to an empty file name");

    // A full device: the write fails and says why.
    EXPECT_FALSE(w.write(db, "/dev/full", error));
    EXPECT_EQ(error, "/dev/full: cannot write the view: No space left on device");
    EXPECT_EQ(entries_in(dir.path()), 0u);
  }
}

// The operand callback throws, so the failure comes from producing the text, not from opening or
// writing the file. The writer has to turn the exception into a false return, with the exception's
// text after the path, before the old file has been touched.
TEST(ViewFiles, AFailureWhileRenderingKeepsTheOldFile) {
  Database db = glimra_test::sample_database();
  db.lazy_operands = [](std::uint64_t, std::uint64_t, std::vector<std::string>&) {
    throw std::runtime_error("cannot decode the instruction at 0x401000");
  };
  for (const NamedWriter& w : writers) {
    SCOPED_TRACE(w.name);
    TempDir dir;
    std::string path = dir.write("keep.out", "precious");
    std::string error;
    EXPECT_FALSE(w.write(db, path, error));
    EXPECT_EQ(error, path + ": cannot write the view: cannot decode the instruction at 0x401000");
    EXPECT_EQ(read_file(path), "precious");
    EXPECT_EQ(entries_in(dir.path()), 1u);
  }
}

TEST(ViewFiles, ListingOnATerminalUsesTerminalColours) {
  // A pseudo-terminal: the writer opens the slave by name and finds a terminal there, while the
  // test reads the output from the master. O_NOCTTY keeps the pair from becoming the process's
  // controlling terminal.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::string slave = ptsname(master);
  // Raw mode, so that what arrives is exactly what was written.
  int keep_open = open(slave.c_str(), O_RDWR | O_NOCTTY);
  // This descriptor stays open until the reader has been joined. It keeps the raw mode in force
  // and keeps the master from seeing a hang-up when the writer closes the slave.
  ASSERT_GE(keep_open, 0);
  termios mode;
  tcgetattr(keep_open, &mode);
  cfmakeraw(&mode);
  tcsetattr(keep_open, TCSANOW, &mode);

  std::string received;
  // The reading needs its own thread because a terminal buffers little: the writer can block until
  // the master's side has been read.
  std::thread reader([&] {
    char buffer[4096];
    pollfd wait_for{master, POLLIN, 0};
    // Ten seconds without output end the wait, so a writer that fails early gives a failed test,
    // not a hang.
    while (poll(&wait_for, 1, 10000) > 0) {
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      received.append(buffer, static_cast<std::size_t>(n));
      // As keep_open prevents an end of file, the reader stops at the text of the last item, which
      // has no colour and so no escapes before its newline. Without raw mode the newline could
      // arrive as "\r\n" and never match.
      if (received.find("dd 0\n") != std::string::npos) break;
    }
  });
  std::string error;
  bool ok = write_listing_view(glimra_test::sample_database(), slave, error);
  // The join comes before the first ASSERT that follows the thread's start: a fatal assertion
  // returns from the test, and destroying a std::thread that is still joinable ends the process.
  reader.join();
  close(keep_open);
  close(master);
  ASSERT_TRUE(ok) << error;
  EXPECT_NE(received.find("\x1b[48;2;255;0;0m\x1b[38;2;0;0;0m00401000  push     ebp"), std::string::npos);
  EXPECT_EQ(received.find("0x0000ff  push"), std::string::npos);
}

TEST(ViewFiles, FifoIsWrittenDirectly) {
  for (const NamedWriter& w : writers) {
    SCOPED_TRACE(w.name);
    TempDir dir;
    std::string fifo = dir.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    // Opening a FIFO for reading blocks until a writer opens it, and the reverse, so the two ends
    // need two threads.
    std::thread reader([&] {
      int fd = open(fifo.c_str(), O_RDONLY);
      received = drain(fd);
      close(fd);
    });
    std::string error;
    bool ok = w.write(glimra_test::sample_database(), fifo, error);
    reader.join();
    ASSERT_TRUE(ok) << error;
    EXPECT_NE(received.find(w.marker), std::string::npos);
    EXPECT_EQ(received.find('\x1b'), std::string::npos);  // not a terminal
    if (std::string(w.name) == "listing") {
      EXPECT_NE(received.find("00401000  0x0000ff  push     ebp\n"), std::string::npos);
    }
    struct stat info;
    // A writer that renamed a finished file over the name would leave a regular file here. lstat
    // looks at the name itself and would not follow a link.
    ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(entries_in(dir.path()), 1u);
  }
}

TEST(ViewFiles, AReaderThatLeavesIsAnErrorNotACrash) {
  TempDir dir;
  glimra_test::LeavingFifoReader reader(dir.file("pipe"));
  ASSERT_TRUE(reader.made());
  const std::string& fifo = reader.path();
  // Enough items that the listing outgrows the pipe's buffer.
  Database db;
  DatabaseBuilder build(db);
  // One-byte items fill the range without gaps. At 20 bytes or more a line the listing takes about
  // 4 MB, against the 64 KiB a Linux pipe usually holds; a listing that fitted could be written in
  // full before the reader left.
  for (std::uint64_t i = 0; i < 200000; ++i) build.add_code(0x1000 + i, 1, "nop", {});
  db.low = 0x1000;
  db.end = 0x1000 + 200000;
  std::string error;
  bool ok = write_listing_view(db, fifo, error);
  reader.wait();
  EXPECT_FALSE(ok);
  // This is the system's text for EPIPE. Such a write also raises SIGPIPE, which ends the process
  // by default, so the error can be reported only if that signal is ignored, blocked or handled.
  EXPECT_EQ(error, fifo + ": cannot write the view: Broken pipe");
}

}  // namespace
