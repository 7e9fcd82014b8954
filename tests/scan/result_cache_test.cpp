// The scan's result cache: what it keeps comes back only for the same key
// and only whole; an unchanged file is not hashed again; writers that share
// the folder never leave half an entry.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "host/scan/result_cache.h"
#include "tests/support/temp_dir.h"

namespace {

using glimra_host::scan::ResultCache;
using glimra_host::scan::sha256_of_bytes;
using glimra_host::scan::shared_key;

std::string digest_of(ResultCache& cache, const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  std::string digest, error;
  EXPECT_TRUE(cache.file_digest(path, fd, digest, error)) << error;
  close(fd);
  return digest;
}

TEST(ResultCache, GivesBackAnEntryOnlyForItsKey) {
  glimra_test::TempDir dir;
  ResultCache cache(dir.file("cache"), shared_key({"rules", "3 6"}));
  std::string error;
  ASSERT_TRUE(cache.open(error)) << error;
  ASSERT_TRUE(cache.store("/bin/ls", "d1", "{\"path\":\"/bin/ls\"}\n", error)) << error;
  EXPECT_EQ(cache.lookup("/bin/ls", "d1").value_or("miss"), "{\"path\":\"/bin/ls\"}\n");
  EXPECT_FALSE(cache.lookup("/bin/ls", "d2"));  // other bytes
  EXPECT_FALSE(cache.lookup("/bin/cp", "d1"));  // other path
  ResultCache other(dir.file("cache"), shared_key({"rules", "3"}));
  EXPECT_FALSE(other.lookup("/bin/ls", "d1"));  // other run codes
  // Components are delimited: ("ab", "c") is not ("a", "bc").
  EXPECT_NE(shared_key({"ab", "c"}), shared_key({"a", "bc"}));
}

TEST(ResultCache, ACorruptEntryIsAMissAndIsWrittenAnew) {
  glimra_test::TempDir dir;
  ResultCache cache(dir.file("cache"), shared_key({"x"}));
  std::string error;
  ASSERT_TRUE(cache.open(error)) << error;
  const std::string line = "{\"path\":\"a\",\"outcome\":\"scanned\"}\n";
  ASSERT_TRUE(cache.store("a", "d", line, error)) << error;
  const std::string entry = dir.file("cache/results/" + shared_key({shared_key({"x"}), "a", "d"}));
  const std::string whole = glimra_test::read_file(entry);
  const struct {
    const char* name;
    std::string content;
  } damage[] = {
      {"cut short", whole.substr(0, whole.size() - 5)},
      {"a byte changed", whole.substr(0, whole.size() - 3) + "X" + whole.substr(whole.size() - 2)},
      {"longer", whole + "more"},
      {"no header", line},
      {"empty", ""},
  };
  for (const auto& d : damage) {
    SCOPED_TRACE(d.name);
    // Checked whole once, an entry is then read back without its digest
    // while it is the one checked; any damage since is checked again.
    ResultCache::EntryStamp checked, seen;
    ASSERT_TRUE(cache.check("a", "d", checked));
    std::string buffer;
    EXPECT_EQ(cache.lookup_checked("a", "d", checked, buffer).value_or("miss"), line);
    // Written aside and renamed over the entry, as every writer of the
    // folder does: in place, a write may keep the size and, within the
    // clock's tick, the times.
    std::ofstream(entry + ".new", std::ios::binary | std::ios::trunc) << d.content;
    ASSERT_EQ(std::rename((entry + ".new").c_str(), entry.c_str()), 0);
    EXPECT_FALSE(cache.lookup("a", "d"));
    EXPECT_FALSE(cache.check("a", "d", seen));
    EXPECT_FALSE(cache.lookup_checked("a", "d", checked, buffer));
    ASSERT_TRUE(cache.store("a", "d", line, error)) << error;
    EXPECT_EQ(cache.lookup("a", "d").value_or("miss"), line);
  }
}

TEST(ResultCache, AnUnchangedFileIsNotHashedAgain) {
  glimra_test::TempDir dir;
  ResultCache cache(dir.file("cache"), shared_key({"x"}));
  std::string error;
  ASSERT_TRUE(cache.open(error)) << error;
  const std::string file = dir.write("program", "bytes of a program");
  EXPECT_EQ(digest_of(cache, file), sha256_of_bytes("bytes of a program"));

  // The record is what answers while the file's identity stands: a record
  // whose digest was altered by hand is believed...
  const std::string record = dir.file("cache/files/" + sha256_of_bytes(file));
  std::string text = glimra_test::read_file(record);
  const std::string real = sha256_of_bytes("bytes of a program");
  text.replace(text.find(real), real.size(), std::string(64, 'a'));
  std::ofstream(record, std::ios::binary | std::ios::trunc) << text;
  EXPECT_EQ(digest_of(cache, file), std::string(64, 'a'));

  // ...and a change of the file (same size, new bytes) is hashed anew.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << "BYTES OF A PROGRAM";
  EXPECT_EQ(digest_of(cache, file), sha256_of_bytes("BYTES OF A PROGRAM"));
}

TEST(ResultCache, WritersSharingTheFolderLeaveWholeEntries) {
  glimra_test::TempDir dir;
  std::string error;
  ResultCache cache(dir.file("cache"), shared_key({"x"}));
  ASSERT_TRUE(cache.open(error)) << error;
  // Eight processes write the same entry, each with its own content, many
  // times over; whatever is there at the end is one of them, whole.
  std::vector<pid_t> writers;
  for (int w = 0; w < 8; ++w) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ResultCache mine(dir.file("cache"), shared_key({"x"}));
      std::string line(10000 + w, static_cast<char>('a' + w)), why;
      for (int i = 0; i < 50; ++i)
        if (!mine.store("f", "d", line, why)) _exit(1);
      _exit(0);
    }
    writers.push_back(pid);
  }
  for (pid_t pid : writers) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto line = cache.lookup("f", "d");
  ASSERT_TRUE(line);
  ASSERT_GE(line->size(), 10000u);
  const std::size_t w = line->size() - 10000;
  EXPECT_EQ(*line, std::string(10000 + w, static_cast<char>('a' + w)));
}

}  // namespace
