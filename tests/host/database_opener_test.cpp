// Opening a database as every mode of glimra-host does: the format told by
// the first bytes alone, and a pipe's bytes read once.
#include "host/program/database_opener.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <tuple>
#include <vector>

#include "host/kernel/database_format.h"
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
