// The notes for people on standard error: one per silent case, none where
// the run is as the user meant it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/program/run_hints.h"
#include "tests/support/run_host.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace glimra_host;

// The items are 0x4000 to 0x4003, 0x4003 to 0x4005 and 0x4010 to 0x4011, so 0x4005 to 0x4010 is a
// gap in no item and no function. The cases below take their addresses from this layout: 0x4001
// lies inside push, 0x4005 opens the gap and 0x4008 is within it. Moving an item or a function
// changes the expected texts.
Database small_database() {
  Database db;
  db.bits = 64;
  DatabaseBuilder build(db);
  build.add_code(0x4000, 3, "push", {"rbp"});
  build.add_code(0x4003, 2, "mov", {"rbp", "rsp"});
  build.add_code(0x4010, 1, "ret", {});
  // The bounds reach past the items on both sides, so a selection can start at 0x3000, inside the
  // database but ahead of the first item.
  db.low = 0x3000;
  db.end = 0x5000;
  db.functions = {{0x4000, 0x4005, "main"}, {0x4010, 0x4011, "tail"}};
  return db;
}

std::string joined(const std::vector<std::string>& notes) {
  std::string all;
  for (const std::string& note : notes) all += note + "\n";
  return all;
}

// Gives run_hints the facts of one run at a time and expects one note holding the given text, or
// no note. The silent cases guard against needless notes: a selection from 0x4001 earns one with
// run code 2 but not with 3.
TEST(RunHints, NamesEachSilentCase) {
  const Database db = small_database();
  glimra_test::TempDir dir;
  // A real file on disk, since the last case expects silence for a directory that holds
  // Glimra.kvt. The two cases before it use a path that was never created and the parent of this
  // directory.
  dir.write("Glimra.kvt", "<BEGIN PROCESS INSTRUCTIONS>\n<END PROCESS INSTRUCTIONS>\n");
  const struct {
    const char* name;
    // Fields left out keep their defaults. Every case but the one for a missing run code sets
    // run_codes, because an empty list earns a note by itself.
    RunFacts facts;
    // In the address cases the text carries the arithmetic: digits without 0x are read as decimal
    // despite leading zeros, so 04010 is 4010 = 15 * 256 + 170 = 0xfaa, not 0x4010.
    const char* says;  // a part of the one note expected, "" for none
  } cases[] = {
      {"selection inside an item",
       {.selection = AddressRange{0x4001, 0x4011}, .run_codes = {2}},
       "the selection starts at 0x4001, inside the item at 0x4000 (0x4000 to 0x4003), not at an item's "
       "start; "
       "the plug-in walks a range from an item that starts at its first address (as the host's selections "
       "always do), so run codes 2, 7 and 10 find nothing in it; select from 0x4000 or 0x4003"},
      {"selection in a gap, legacy level",
       {.selection = AddressRange{0x4005, 0x4020}, .run_codes = {5}, .interface_level = 6},
       "between the items at 0x4003 and 0x4010, not at an item's start; the plug-in walks a range from an "
       "item "
       "that starts at its first address (as the host's selections always do), so run codes 2, 7 and 10 (and "
       "5 "
       "at this plug-in's level) find nothing in it; select from 0x4010"},
      {"selection before the first item",
       {.selection = AddressRange{0x3000, 0x5000}, .run_codes = {10}},
       "0x3000, before the first item, 0x4000"},
      {"selection at an item", {.selection = AddressRange{0x4003, 0x4011}, .run_codes = {2}}, ""},
      {"selection, but no selection command",
       {.selection = AddressRange{0x4001, 0x4011}, .run_codes = {3}},
       ""},
      {"reversed selection",
       {.selection = AddressRange{0x4010, 0x4000}, .run_codes = {5}},
       "the selection 0x4010-0x4000 is reversed (END is the first address after it), so every selection "
       "command "
       "finds nothing in it; write 0x4000-0x4010"},
      {"empty selection",
       {.selection = AddressRange{0x4000, 0x4000}, .run_codes = {2}},
       "0x4000-0x4000 is empty"},
      {"cursor in no function",
       {.cursor = 0x4008, .run_codes = {1}},
       "the cursor 0x4008 is in no function, so run codes 1, 4 and 9 answer \"Function selection is "
       "wrong.\"; "
       "nearest: main [0x4000, 0x4005) before it, tail [0x4010, 0x4011) after it"},
      {"cursor in a function", {.cursor = 0x4004, .run_codes = {1, 4, 9}}, ""},
      {"cursor in no function, no function command", {.cursor = 0x4008, .run_codes = {3}}, ""},
      {"address read as decimal",
       {.run_codes = {3}, .address_texts = {"--cursor 0000000000101810"}},
       "--cursor 0000000000101810: read as decimal 101810 = 0x18db2; write 0x101810 for hexadecimal"},
      {"either end of a range",
       {.run_codes = {3}, .address_texts = {"--select 0x4000-04010"}},
       "--select 04010: read as decimal 4010 = 0xfaa; write 0x4010 for hexadecimal"},
      {"no run code", {}, "no run code was given"},
      {"missing plug-in directory",
       {.run_codes = {3}, .plugins_dir = dir.file("nowhere")},
       "nowhere does not exist, so the plug-in finds no rule file (Glimra.kvt)"},
      {"plug-in directory without rules",
       {.run_codes = {3}, .plugins_dir = dir.path() + "/.."},
       "holds no Glimra.kvt, so every rule command reports that it could not be opened; give one with "
       "--rules FILE"},
      {"plug-in directory with rules", {.run_codes = {3}, .plugins_dir = dir.path()}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> notes = run_hints(db, c.facts);
    // Silence needs its own branch, because find("") succeeds at position 0 of whatever note there
    // is.
    if (*c.says == '\0') {
      EXPECT_TRUE(notes.empty()) << joined(notes);
    } else {
      // ASSERT, not EXPECT, because notes[0] below must exist. A failure here ends the test, so
      // later cases do not run.
      ASSERT_EQ(notes.size(), 1u) << joined(notes);
      EXPECT_NE(notes[0].find(c.says), std::string::npos) << notes[0];
    }
  }
}

}  // namespace

namespace {

// Through glimra-host: with --hints the notes come on standard error and
// nothing else changes; without it (standard error is no terminal here)
// standard error stays empty.
TEST(RunHints, AreNotesOnStandardErrorOnly) {
  glimra_test::TempDir dir;
  const std::string db = dir.write("db.lst",
                                   "bits 64\nfunc 0x4000 0x4005 main\ncode 0x4000 3 push rbp\n"
                                   "code 0x4003 2 mov rbp, rsp\ncode 0x4010 1 ret\n");
  // The two rule lines differ in the case of their keyword. The inst line is the one that the
  // second note counts as skipped.
  const std::string rules = dir.write("rules.kvt",
                                      "<BEGIN PROCESS INSTRUCTIONS>\n INST = [push:$:0000FF:$:1:2];\n"
                                      " inst = [mov:$:0000FF:$:1];\n<END PROCESS INSTRUCTIONS>\n");
  const std::vector<std::string> run = {db, "--rules", rules, "--select", "0x4001-0x4011", "--", "2", "3"};
  glimra_test::HostResult plain = glimra_test::run_host(run);
  std::vector<std::string> hinted_args = run;
  // Goes in right after the listing's path, ahead of "--", because what follows "--" is run codes.
  hinted_args.insert(hinted_args.begin() + 1, "--hints");
  glimra_test::HostResult hinted = glimra_test::run_host(hinted_args);
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.err, "");
  EXPECT_EQ(hinted.status, plain.status);
  EXPECT_EQ(hinted.out, plain.out);
  // Comparing the whole text also fixes the order of the notes, selection first and rule file
  // second, and the prefix on each.
  EXPECT_EQ(
      hinted.err,
      "glimra-host: note: the selection starts at 0x4001, inside the item at 0x4000 (0x4000 to 0x4003), "
      "not at an item's start; the plug-in walks a range from an item that starts at its first address "
      "(as the host's selections always do), so run codes 2, 7 and 10 find nothing in it; select from "
      "0x4000 or 0x4003\n"
      "glimra-host: note: 1 line of " +
          rules + " starts like a rule but the plug-in skips it without a word; glimra-host --check-rules " +
          rules + " --database " + db + " explains why\n");
}

}  // namespace
