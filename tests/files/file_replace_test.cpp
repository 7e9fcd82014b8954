// The safe writer with Unchanged::Keep: a target that already holds the new
// content stays the same file; any difference gives exactly the new bytes
// through a temporary file renamed into place; targets that are not regular
// files are treated as without it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/files/file_replace.h"
#include "tests/support/temp_dir.h"

namespace {

using glimra_host::Durability;
using glimra_host::TextSink;
using glimra_host::Unchanged;
using glimra_test::names_in;

// Bytes that differ from place to place, so that a piece copied from the
// wrong offset shows.
std::string pattern(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return text;
}

// Hands content to the sink in pieces of `piece` bytes (0: all at once).
bool produce_in_pieces(const TextSink& sink, const std::string& content, std::size_t piece) {
  if (piece == 0) return sink(content);
  for (std::size_t at = 0; at < content.size(); at += piece)
    if (!sink(std::string_view(content).substr(at, piece))) return false;
  return true;
}

struct Version {
  ino_t inode = 0;
  timespec modified{};
};

Version version_of(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return Version{info.st_ino, info.st_mtim};
}

// Sets the file's times an hour back, so that a rewrite shows in them.
void age(const std::string& path) {
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  timespec times[2] = {info.st_atim, info.st_mtim};
  times[0].tv_sec -= 3600;
  times[1].tv_sec -= 3600;
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(FileReplaceKeep, ContentComparedWithTheOldFile) {
  const std::size_t big = (std::size_t{1} << 20) * 3 + 123;  // beyond one piece of the comparison
  const std::string large = pattern(big);
  auto changed_at = [&](std::size_t at) {
    std::string text = large;
    text[at] = '#';
    return text;
  };
  struct Case {
    const char* name;
    std::string old_content, new_content;
    std::size_t piece;  // how the content comes (0: at once)
    Unchanged unchanged;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"same, at once", "line one\nline two\n", "line one\nline two\n", 0, Unchanged::Keep, true},
      {"same, byte by byte", "line one\nline two\n", "line one\nline two\n", 1, Unchanged::Keep, true},
      {"same and large, in odd pieces", large, large, 65537, Unchanged::Keep, true},
      {"same and large, at once", large, large, 0, Unchanged::Keep, true},
      {"both empty", "", "", 0, Unchanged::Keep, true},
      {"same, rewritten when not asked to keep", "same\n", "same\n", 0, Unchanged::Rewrite, false},
      {"first byte differs", "Xine\n", "line\n", 0, Unchanged::Keep, false},
      {"last byte differs", "line\r", "line\n", 1, Unchanged::Keep, false},
      {"large, differs in the middle", large, changed_at(big / 2), 4096, Unchanged::Keep, false},
      {"large, differs in its last byte", large, changed_at(big - 1), 0, Unchanged::Keep, false},
      {"old file longer", large, large.substr(0, big - 10), 100000, Unchanged::Keep, false},
      {"old file shorter", large.substr(0, big - 10), large, 100000, Unchanged::Keep, false},
      {"old file empty", "", "new\n", 0, Unchanged::Keep, false},
      {"new content empty", "old\n", "", 0, Unchanged::Keep, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    glimra_test::TempDir dir;
    const std::string target = dir.write("results.jsonl", c.old_content);
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    age(target);
    const Version before = version_of(target);
    std::string reason;
    const bool ok = glimra_host::replace_file(
        target,
        [&](const TextSink& sink, std::string&) { return produce_in_pieces(sink, c.new_content, c.piece); },
        reason, Durability::Synced, c.unchanged);
    ASSERT_TRUE(ok) << reason;
    EXPECT_TRUE(glimra_test::read_file(target) == c.new_content);
    const Version after = version_of(target);
    EXPECT_EQ(after.inode == before.inode, c.kept);
    EXPECT_EQ(
        after.modified.tv_sec == before.modified.tv_sec && after.modified.tv_nsec == before.modified.tv_nsec,
        c.kept);
    struct stat info {};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u) << "a rewritten file keeps the old one's mode";
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"results.jsonl"}) << "no temporary file is left";
  }
}

// A produce that fails, before or after the content has left the old file's:
// the old file stays as it was and nothing is left beside it.
TEST(FileReplaceKeep, AFailedProduceLeavesTheOldFile) {
  const std::string old_content = pattern(200000);
  for (const std::size_t fail_after : {std::size_t{0}, std::size_t{5000}, std::size_t{150000}}) {
    for (const bool differs : {false, true}) {
      SCOPED_TRACE("failing after " + std::to_string(fail_after) + (differs ? ", content differing" : ""));
      glimra_test::TempDir dir;
      const std::string target = dir.write("out", old_content);
      const Version before = version_of(target);
      std::string reason;
      const bool ok = glimra_host::replace_file(
          target,
          [&](const TextSink& sink, std::string& why) {
            std::string content = old_content.substr(0, fail_after);
            if (differs && !content.empty()) content[content.size() / 2] ^= 1;
            if (!produce_in_pieces(sink, content, 1000)) return false;
            why = "stopped on purpose";
            return false;
          },
          reason, Durability::Synced, Unchanged::Keep);
      EXPECT_FALSE(ok);
      EXPECT_EQ(reason, "stopped on purpose");
      EXPECT_TRUE(glimra_test::read_file(target) == old_content);
      EXPECT_EQ(version_of(target).inode, before.inode);
      EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out"});
    }
  }
}

// The old file changes while the content is compared with it: written into
// in place, its bytes are no longer known and the write fails without
// touching it further; replaced by another file, the path gets the content.
TEST(FileReplaceKeep, TheOldFileChangingDuringTheComparison) {
  const std::string content = pattern(300000);
  for (const bool renamed_over : {false, true}) {
    SCOPED_TRACE(renamed_over ? "another file renamed over it" : "written into in place");
    glimra_test::TempDir dir;
    const std::string target = dir.write("out", content);
    const std::string other = dir.write("other", "another file\n");
    std::string reason;
    const bool ok = glimra_host::replace_file(
        target,
        [&](const TextSink& sink, std::string&) {
          if (!sink(std::string_view(content).substr(0, 1000))) return false;
          if (renamed_over) {
            EXPECT_EQ(rename(other.c_str(), target.c_str()), 0);
          } else {
            int fd = open(target.c_str(), O_WRONLY);
            EXPECT_GE(fd, 0);
            EXPECT_EQ(pwrite(fd, "!", 1, 200000), 1);
            close(fd);
          }
          return sink(std::string_view(content).substr(1000));
        },
        reason, Durability::Synced, Unchanged::Keep);
    if (renamed_over) {
      EXPECT_TRUE(ok) << reason;
      EXPECT_TRUE(glimra_test::read_file(target) == content);
      EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out"});
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(reason, "the file changed while the new content was compared with it");
      std::string expected = content;
      expected[200000] = '!';
      EXPECT_TRUE(glimra_test::read_file(target) == expected);
      EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"other", "out"}));
    }
  }
}

// Targets that are not a regular file of their own: each gives with Keep
// what it gives without (written through, replaced behind its link, or
// refused with the same reason). A FIFO nobody reads is left out: it is
// refused before the content is produced, after two seconds of waiting.
TEST(FileReplaceKeep, OtherTargetsAsWithoutIt) {
  struct Outcome {
    bool ok = false;
    std::string reason;
    std::vector<std::string> names;
    std::string link_target;  // what "link" points to, when it is a link
    std::string at_link;      // what reading "link" gives
    std::string read_from_fifo;
  };
  enum class Kind { Directory, FifoWithReader, LinkToSame, LinkToOther, DanglingLink, Null };
  auto run = [](Kind kind, Unchanged unchanged) {
    glimra_test::TempDir dir;
    std::string target = dir.file("target");
    dir.write("file", "content\n");
    switch (kind) {
      case Kind::Directory: std::filesystem::create_directory(target); break;
      case Kind::FifoWithReader: EXPECT_EQ(mkfifo(target.c_str(), 0600), 0); break;
      case Kind::LinkToSame: std::filesystem::create_symlink("file", target); break;
      case Kind::LinkToOther:
        dir.write("file", "other\n");
        std::filesystem::create_symlink("file", target);
        break;
      case Kind::DanglingLink: std::filesystem::create_symlink("absent", target); break;
      case Kind::Null: target = "/dev/null"; break;
    }
    Outcome outcome;
    std::thread reader;
    if (kind == Kind::FifoWithReader) {
      reader = std::thread([&]() {
        int fd = open(target.c_str(), O_RDONLY);
        char buffer[256];
        for (ssize_t n; fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0;)
          outcome.read_from_fifo.append(buffer, static_cast<std::size_t>(n));
        if (fd >= 0) close(fd);
      });
    }
    outcome.ok = glimra_host::replace_file(
        target, [](const TextSink& sink, std::string&) { return sink("content\n"); }, outcome.reason,
        Durability::Synced, unchanged);
    if (reader.joinable()) reader.join();
    outcome.names = names_in(dir.path());
    std::error_code error;
    if (std::filesystem::is_symlink(target, error)) {
      outcome.link_target = std::filesystem::read_symlink(target).string();
      outcome.at_link = glimra_test::read_file(target);
    }
    return outcome;
  };
  for (Kind kind : {Kind::Directory, Kind::FifoWithReader, Kind::LinkToSame, Kind::LinkToOther,
                    Kind::DanglingLink, Kind::Null}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const Outcome rewrite = run(kind, Unchanged::Rewrite);
    const Outcome keep = run(kind, Unchanged::Keep);
    EXPECT_EQ(keep.ok, rewrite.ok);
    EXPECT_EQ(keep.reason, rewrite.reason);
    EXPECT_EQ(keep.names, rewrite.names);
    EXPECT_EQ(keep.link_target, rewrite.link_target);
    EXPECT_EQ(keep.at_link, rewrite.at_link);
    EXPECT_EQ(keep.read_from_fifo, rewrite.read_from_fifo);
  }
}

}  // namespace
