// Opening a database as every mode of glimra-host does: the format told by
// the first bytes alone, and a pipe's bytes read once.
#include "host/program/database_opener.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "host/kernel/database_format.h"
#include "tests/support/run_host.h"
#include "tests/support/temp_dir.h"

namespace {

using glimra_host::BinaryOptions;
using glimra_host::Database;
using glimra_host::DatabaseFormat;

TEST(DatabaseFormat, IsToldByTheFirstBytesOrTheRawArchitecture) {
  struct Case {
    std::string bytes;
    bool raw;
    DatabaseFormat format;
  };
  const std::vector<Case> cases = {
      {std::string("\x7f"
                   "ELF\x02\x01",
                   6),
       false, DatabaseFormat::Elf},
      {"MZ\x90", false, DatabaseFormat::Pe},
      {"bits 64\ncode 0x1000 1 nop\n", false, DatabaseFormat::Listing},
      // Too short for a magic, or almost one: a listing, whose reader says what is wrong.
      {"\x7f"
       "EL",
       false, DatabaseFormat::Listing},
      {"M", false, DatabaseFormat::Listing},
      {"mz", false, DatabaseFormat::Listing},
      {"", false, DatabaseFormat::Listing},
      // A raw architecture loads any bytes flat, an ELF file's too.
      {"\x7f"
       "ELF",
       true, DatabaseFormat::Raw},
      {"bits 64\n", true, DatabaseFormat::Raw},
  };
  for (const Case& c : cases)
    EXPECT_EQ(glimra_host::database_format(c.bytes, c.raw), c.format) << c.bytes << " raw " << c.raw;
}

// The items as (start, size, text).
std::vector<std::tuple<std::uint64_t, std::uint64_t, std::string>> items_of(const Database& db) {
  std::vector<std::tuple<std::uint64_t, std::uint64_t, std::string>> items;
  for (const auto& item : db.items)
    items.emplace_back(item.start, item.size, glimra_host::item_text(db, item));
  return items;
}

// The bytes behind the read end of a pipe, named as a process substitution
// names it; small enough for the pipe's buffer.
class PipeFile {
 public:
  explicit PipeFile(const std::string& bytes) {
    EXPECT_EQ(pipe(ends_), 0);
    EXPECT_EQ(write(ends_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(ends_[1]);
  }
  ~PipeFile() { close(ends_[0]); }
  std::string path() const { return "/dev/fd/" + std::to_string(ends_[0]); }

 private:
  int ends_[2] = {-1, -1};
};

TEST(DatabaseOpener, GivesTheSameDatabaseFromAFileAndFromAPipe) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::string> raw_arch;
    std::size_t items;
  };
  const std::vector<Case> cases = {
      {"a listing", "bits 32\ncode 0x1000 4 nop\ndata 0x1004 2 \"dw 0\"\n", std::nullopt, 2},
      // nop; nop; ret
      {"a raw binary", "\x90\x90\xc3", "x86", 3},
  };
  glimra_test::TempDir dir;
  for (const Case& c : cases) {
    BinaryOptions options;
    options.raw_arch = c.raw_arch;
    options.base = 0x1000;
    Database from_file;
    Database from_pipe;
    std::string error;
    ASSERT_TRUE(glimra_host::open_database(dir.write("db", c.bytes), options, from_file, error))
        << c.name << error;
    PipeFile pipe(c.bytes);
    ASSERT_TRUE(glimra_host::open_database(pipe.path(), options, from_pipe, error)) << c.name << error;
    EXPECT_EQ(from_file.items.size(), c.items) << c.name;
    EXPECT_EQ(items_of(from_pipe), items_of(from_file)) << c.name;
    EXPECT_EQ(from_pipe.bits, from_file.bits) << c.name;
  }
}

TEST(DatabaseOpener, TellsTheFormatByTheBytesWhateverTheName) {
  glimra_test::TempDir dir;
  Database db;
  std::string error;
  ASSERT_TRUE(
      glimra_host::open_database(dir.write("program.exe", "bits 64\ncode 0x1000 1 nop\n"), {}, db, error))
      << error;
  EXPECT_EQ(db.bits, 64u);
  ASSERT_EQ(db.items.size(), 1u);

  // A listing's name, a PE file's first bytes: the PE reader's message.
  const std::string path = dir.write("notes.lst", "MZ not really");
  EXPECT_FALSE(glimra_host::open_database(path, {}, db, error));
  EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
  EXPECT_NE(error.find("DOS header"), std::string::npos) << error;
}

}  // namespace

// The rule check opens its --database as the one run does: from a FIFO the
// listing's bytes are read once, not its first bytes once and the rest again.
TEST(DatabaseOpener, TheRuleCheckReadsItsDatabaseFromAFifo) {
  const std::string examples = std::string(GLIMRA_SOURCE_DIR) + "/examples/";
  const std::string listing = glimra_test::read_file(examples + "demo.lst");
  glimra_test::TempDir dir;
  const std::string fifo = dir.file("db.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] {
    const int fd = open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    for (std::size_t at = 0; at < listing.size();) {
      const ssize_t n = write(fd, listing.data() + at, listing.size() - at);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    close(fd);
  });
  const glimra_test::HostResult from_fifo =
      glimra_test::run_host({"--check-rules", examples + "Glimra.kvt", "--database", fifo});
  // Lets the writer go should the host never have opened the FIFO.
  const int unblock = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  writer.join();
  if (unblock >= 0) close(unblock);

  const std::string file = dir.write("db.lst", listing);
  glimra_test::HostResult from_file =
      glimra_test::run_host({"--check-rules", examples + "Glimra.kvt", "--database", file});
  ASSERT_NE(from_file.out.find(file), std::string::npos) << from_file.out;
  from_file.out.replace(from_file.out.find(file), file.size(), fifo);
  EXPECT_EQ(from_fifo.status, from_file.status) << from_fifo.err;
  EXPECT_EQ(from_fifo.err, from_file.err);
  EXPECT_EQ(from_fifo.out, from_file.out);
}
