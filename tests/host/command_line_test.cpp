// The command line: what it accepts, and every problem as exit status 2, one
// line on standard error and nothing on standard output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/program/command_line.h"
#include "host/kernel/database.h"
#include "tests/support/run_host.h"
#include "tests/support/temp_dir.h"

namespace {

using glimra_host::CommandLine;
using glimra_host::parse_command_line;

// Checks the command line in three stages: parsing the arguments, resolving address options
// against a database, and running the real program. Parsing keeps the texts of --cursor, --select
// and --view as they were written, and a second call turns them into addresses once the functions
// and the address width are known. The first two stages are called directly with databases built
// in memory. The last starts glimra-host on files in a temporary folder, with probe plug-ins from
// this directory, and looks at its exit status and both output streams.
const std::string probe_dir = GLIMRA_PROBE_DIR;

TEST(CommandLine, OptionsStandBeforeOrAfterTheDatabase) {
  CommandLine line;
  std::string error;
  // After -- nothing is an option any more, which is why "-1" can stand there as a run code.
  ASSERT_TRUE(parse_command_line(
      {"--cursor", "0X10", "db.lst", "--select", "16-0x20", "--plugin", "p.so", "--plugins-dir", "dir",
       "--save", "out.lst", "--html", "v.html", "--listing", "v.txt", "--", "3", "-1", "0"},
      line, error))
      << error;
  EXPECT_EQ(line.database, "db.lst");
  // Still the text as given, with its capital X; no number has been made of it yet.
  EXPECT_EQ(line.cursor_text, "0X10");
  EXPECT_EQ(line.select_text, "16-0x20");
  EXPECT_EQ(line.plugin, "p.so");
  EXPECT_EQ(line.plugins_dir, "dir");
  EXPECT_EQ(line.save, "out.lst");
  EXPECT_EQ(line.html, "v.html");
  EXPECT_EQ(line.listing, "v.txt");
  // The code -1 is held modulo 2^64, hence UINT64_MAX.
  EXPECT_EQ(line.run_codes, (std::vector<std::uint64_t>{3, UINT64_MAX, 0}));

  // Behind -- even the name of a real option is read as a run code, so "--cursor" fails as a bad
  // code and not as an option lacking its value.
  ASSERT_TRUE(parse_command_line({"a.bin", "--raw", "x86", "--base", "4096", "--", "--cursor"}, line,
                                 error) == false);
  EXPECT_EQ(error, "run code \"--cursor\" is not a decimal integer within 64 bits or a run code name");
  ASSERT_TRUE(parse_command_line({"--raw", "mipsel", "a.bin", "--base", "4096"}, line, error));
  EXPECT_EQ(line.raw_arch, "mipsel");
  // Unlike the other addresses, the base is a number right after parsing: it is needed to load a
  // raw binary, before there are functions whose names could be looked up.
  EXPECT_EQ(line.base->value, 4096u);
  // The same line object held three run codes after the first parse, so a parse that succeeds must
  // not keep what an earlier one left.
  EXPECT_TRUE(line.run_codes.empty());
}

// A run code is parsed once into 64 bits and then narrowed for the plug-in's level. IDA 7 takes
// the whole value as a size_t, IDA 6 the low 32 bits as an int: 4294967296 is 2^32, so it stays
// whole for the first and becomes 0 for the second, and 2147483648 turns into INT32_MIN. A minus
// sign negates modulo 2^64, which makes -18446744073709551615 equal to 1.
TEST(CommandLine, RunCodesConvertAsCDoesPerLevel) {
  struct Case {
    std::string text;
    std::size_t ida7;
    int ida6;
  };
  const std::vector<Case> cases = {
      {"0", 0, 0},
      {"11", 11, 11},
      {"-1", SIZE_MAX, -1},
      {"4294967295", 4294967295u, -1},
      {"4294967296", 4294967296u, 0},
      {"2147483648", 2147483648u, INT32_MIN},
      {"18446744073709551615", SIZE_MAX, -1},
      {"-18446744073709551615", 1, 1},
      {"-0", 0, 0},
  };
  for (const Case& c : cases) {
    auto code = glimra_host::parse_run_code(c.text);
    ASSERT_TRUE(code.has_value()) << c.text;
    EXPECT_EQ(glimra_host::run_code_ida7(*code), c.ida7) << c.text;
    EXPECT_EQ(glimra_host::run_code_ida6(*code), c.ida6) << c.text;
  }
  // The digits must fit 64 bits before the sign is applied, so 2^64 is refused with a minus as
  // well as without. A plus sign, a leading space, a fraction, an exponent and a 0x prefix are
  // refused too.
  for (std::string bad :
       {"", "-", "+3", "1.5", "0x10", "--1", "18446744073709551616", "-18446744073709551616", " 1", "1e3"})
    EXPECT_FALSE(glimra_host::parse_run_code(bad).has_value()) << bad;
}

TEST(CommandLine, BadOptionsAreRefusedWithOneMessage) {
  // These messages are compared whole, so a change of wording must be made here too. Some rows fix
  // less obvious rules: -- is not taken as the value of --save, an empty value is refused apart
  // from a missing one, and --serve rejects a bare -- even when no code follows it.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "no database given (usage: glimra-host [OPTIONS] DATABASE [OPTIONS] [-- RUN_CODE ...])"},
      {{"--cursor", "0x10"},
       "no database given (usage: glimra-host [OPTIONS] DATABASE [OPTIONS] [-- RUN_CODE ...])"},
      {{"db.lst", "--verbose"}, "unknown option --verbose"},
      {{"db.lst", "other.lst"},
       "unexpected argument \"other.lst\" after the database db.lst (run codes follow --)"},
      {{"db.lst", "--cursor"}, "--cursor needs a value"},
      {{"db.lst", "--save", "--", "1"}, "--save needs a value"},
      {{"db.lst", "--plugin", ""}, "--plugin needs a non-empty value"},
      {{"db.lst", "--cursor", "1", "--cursor", "2"}, "--cursor is given twice"},
      {{"db.lst", "--view", "main"}, "--view needs --html or --listing"},
      {{"db.lst", "--raw", "z80"},
       "--raw: \"z80\" is not one of x86, x86-64, arm, thumb, aarch64, mips, mipsel"},
      {{"db.lst", "--jobs", "2"}, "--jobs is not an option of a one-database run (it goes with --scan)"},
      {{"db.lst", "--base", "0x1000"}, "--base needs --raw"},
      {{"db.lst", "--", "1", "x"},
       "run code \"x\" is not a decimal integer within 64 bits or a run code name"},
      {{"db.lst", "--serve", "--", "3"}, "--serve takes no run codes (the page runs them)"},
      {{"db.lst", "--serve", "--"}, "--serve takes no run codes (the page runs them)"},
      {{"db.lst", "--serve", "--html", "x.html"},
       "--html cannot be given with --serve (the page shows the listing)"},
      {{"db.lst", "--listing", "x.txt", "--serve"},
       "--listing cannot be given with --serve (the page shows the listing)"},
      {{"db.lst", "--port", "8080"}, "--port needs --serve"},
      {{"db.lst", "--serve", "--port", "0"}, "--port: \"0\" is not a port number from 1 to 65535"},
      {{"db.lst", "--serve", "--port", "65536"}, "--port: \"65536\" is not a port number from 1 to 65535"},
  };
  for (const auto& [args, message] : cases) {
    CommandLine line;
    std::string error;
    EXPECT_FALSE(parse_command_line(args, line, error)) << message;
    EXPECT_EQ(error, message);
  }
}

// Addresses are read once the database is open, as names may stand for them.
TEST(CommandLine, AddressOptionsAreResolvedAgainstTheDatabase) {
  glimra_host::Database db;
  db.bits = 64;
  // "main" is there for the misspelt "mian" to be matched with; the other rows need only names
  // that are absent.
  db.functions = {{0x1000, 0x1100, "main"}, {0x1100, 0x1180, "read"}};
  // A range that fails is reported as split at its first hyphen: "0x10-" complains of an empty
  // end, and "0x10-0x20-0x30" of the end "0x20-0x30". The cursor value 0x10000000000000000 is
  // 2^64, one more than 64 bits hold, and is called no address at all instead of being cut down.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--cursor", "12x"},
       "--cursor: \"12x\" is not an address (0x and hexadecimal digits, decimal digits, or a "
       "function's name)"},
      {{"--cursor", "-1"},
       "--cursor: \"-1\" is not an address (0x and hexadecimal digits, decimal digits, or a "
       "function's name)"},
      {{"--cursor", "0x10000000000000000"},
       "--cursor: \"0x10000000000000000\" is not an address (0x and hexadecimal digits, decimal digits, or a "
       "function's name)"},
      {{"--cursor", "mian"}, "--cursor: no function is named \"mian\"; did you mean \"main\"?"},
      {{"--select", "0x10"}, "--select: \"0x10\" is not a range START-END or a function's name"},
      {{"--select", "0x10-"},
       "--select: \"\" is not an address (0x and hexadecimal digits, decimal digits, or a function's name)"},
      {{"--select", "0x10-0x20-0x30"},
       "--select: \"0x20-0x30\" is not an address (0x and hexadecimal digits, "
       "decimal digits, or a function's name)"},
      {{"--select", "main-nosuch"}, "--select: no function is named \"nosuch\""},
      {{"--view", "nosuch", "--html", "x.html"}, "--view: no function is named \"nosuch\""},
  };
  for (const auto& [options, message] : cases) {
    std::vector<std::string> args = {"db.lst"};
    args.insert(args.end(), options.begin(), options.end());
    CommandLine line;
    std::string error;
    // Parsing has to accept every row, even "-1" as the value of --cursor, so that the error
    // checked below can come only from resolving. The --view row carries --html for this reason,
    // as --view alone would already fail here.
    ASSERT_TRUE(parse_command_line(args, line, error)) << error;
    EXPECT_FALSE(glimra_host::resolve_address_options(line, db, error)) << message;
    EXPECT_EQ(error, message);
  }
  // Each form that resolves.
  CommandLine line;
  std::string error;
  ASSERT_TRUE(parse_command_line(
      {"db.lst", "--cursor", "read+0x10", "--select", "main", "--view", "main-read", "--listing", "-"}, line,
      error));
  ASSERT_TRUE(glimra_host::resolve_address_options(line, db, error)) << error;
  // The start of "read", 0x1100, plus 0x10.
  EXPECT_EQ(line.cursor->value, 0x1110u);
  EXPECT_EQ(line.select_start->value, 0x1000u);
  // "main" alone selects the whole function, so this is the end of main.
  EXPECT_EQ(line.select_end->value, 0x1100u);
  EXPECT_EQ(line.view_start->value, 0x1000u);
  // Here 0x1100 is the start of "read", the second name of the range; it equals the end of main
  // only because the two functions adjoin.
  EXPECT_EQ(line.view_end->value, 0x1100u);
}

// The two values lie on either side of the 32-bit limit: 0xffffffff is the last address that fits,
// 4294967296 is 2^32 and the first that does not. The cursor therefore passes at both widths and
// the selection is what fails.
TEST(CommandLine, AddressesMustFitTheDatabaseWidth) {
  CommandLine line;
  std::string error;
  ASSERT_TRUE(
      parse_command_line({"db.lst", "--cursor", "0xffffffff", "--select", "0-4294967296"}, line, error));
  glimra_host::Database db;
  db.bits = 64;
  EXPECT_TRUE(glimra_host::resolve_address_options(line, db, error));
  // The same parsed line is resolved a second time, so resolving must work from the kept texts and
  // not use them up.
  db.bits = 32;
  EXPECT_FALSE(glimra_host::resolve_address_options(line, db, error));
  // The number is quoted in the decimal form it was typed in, and the file name comes from the
  // command line, as the database built here was given none.
  EXPECT_EQ(error, "--select: 4294967296 does not fit the 32-bit addresses of db.lst");
}

// Every problem of the host: status 2, nothing on standard output, one line
// on standard error that starts with "glimra-host: ".
void expect_host_problem(const glimra_test::HostResult& result, const std::string& expected) {
  EXPECT_EQ(result.status, 2) << result.err;
  EXPECT_EQ(result.out, "");
  // Comparing the whole stream also catches a second line or a missing final newline.
  EXPECT_EQ(result.err, "glimra-host: " + expected + "\n");
}

TEST(HostProgram, ProblemsEndWithStatusTwoAndOneLine) {
  glimra_test::TempDir dir;
  const std::string db32 = dir.write("db32.lst", "bits 32\ncode 0x1000 4 nop\n");
  // The bad directive is on the third line, which the expected message names as ":3:".
  const std::string broken = dir.write("broken.lst", "bits 32\ncode 0x1000 4 nop\nfrob\n");
  // The literal is in two pieces because a hexadecimal escape takes in every hexadecimal digit
  // after it, and the E of "ELF" is one. Four bytes are enough to be recognised as ELF, but not to
  // be a usable file.
  const std::string elf = dir.write("tiny.elf",
                                    "\x7f"
                                    "ELF");
  const std::string not_a_library = dir.write("Fake.so", "not a shared object\n");
  const std::string probe32 = probe_dir + "/Probe.so";
  const std::string probe64 = probe_dir + "/Probe64.so";

  struct Case {
    std::vector<std::string> args;
    std::string message;  // the whole line after "glimra-host: "; empty: only its form is checked
  };
  // The first rows know their whole message. The rows with an empty one check only the form of the
  // output, and the last of them puts a newline into an argument that the error may quote: the
  // report must still be a single line. The two failing --save rows aim at a directory and at a
  // path that uses a plain file as a folder.
  const std::vector<Case> cases = {
      {{}, "no database given (usage: glimra-host [OPTIONS] DATABASE [OPTIONS] [-- RUN_CODE ...])"},
      {{db32, "--bogus"}, "unknown option --bogus"},
      {{dir.file("missing.lst")}, dir.file("missing.lst") + ": cannot open: No such file or directory"},
      {{broken, "--plugin", probe32}, broken + ":3: unknown directive \"frob\""},
      {{db32, "--plugin", probe32, "--cursor", "0x100000000"},
       "--cursor: 0x100000000 does not fit the 32-bit addresses of " + db32},
      {{db32, "--plugin", probe64},
       probe64 + ": the plug-in is built for 64-bit addresses, the database " + db32 +
           " has 32-bit addresses"},
      {{db32, "--plugin", probe_dir + "/NoPlugin.so"},
       probe_dir + "/NoPlugin.so: the plug-in exports no PLUGIN"},
      {{db32, "--plugin", probe_dir + "/BadVersion.so"},
       probe_dir + "/BadVersion.so: unsupported plug-in interface version 123 (700 or 76)"},
      {{db32, "--plugin", probe32, "--save", dir.path()}, dir.path() + ": could not save: Is a directory"},
      {{db32, "--plugin", probe32, "--save", db32 + "/out.lst"},
       db32 + "/out.lst: could not save: Not a directory"},
      {{db32, "--plugin", probe32, "--", "1", "two"},
       "run code \"two\" is not a decimal integer within 64 bits or a run code name"},
      {{db32, "--plugin", not_a_library}, ""},
      {{db32, "--plugin", dir.file("Missing.so")}, ""},
      {{elf}, ""},
      {{db32, "--select", "1-2\nsecond line"}, ""},
  };
  for (const Case& c : cases) {
    glimra_test::HostResult result = glimra_test::run_host(c.args);
    // Labels a failure with the last argument, which is the one that differs in most rows; back()
    // needs a list that is not empty.
    std::string shown = c.args.empty() ? "(no arguments)" : c.args.back();
    if (!c.message.empty()) {
      expect_host_problem(result, c.message);
    } else {
      EXPECT_EQ(result.status, 2) << shown;
      EXPECT_EQ(result.out, "") << shown;
      // With 0 as the position, rfind can match only at the very start, so this tests a prefix.
      EXPECT_EQ(result.err.rfind("glimra-host: ", 0), 0u) << result.err;
      // The first newline must be the last character, which means exactly one line. On empty
      // output both sides would be npos and agree; the prefix check above is what rules that out.
      EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    }
  }
}

TEST(HostProgram, PlugInLoadFailuresNameTheFile) {
  glimra_test::TempDir dir;
  const std::string db32 = dir.write("db.lst", "bits 32\ncode 0x1000 4 nop\n");
  const std::string fake = dir.write("Fake.so", "not a shared object\n");
  glimra_test::HostResult result = glimra_test::run_host({db32, "--plugin", fake});
  // Only the beginning is fixed, since what follows is the reason the library could not be loaded,
  // in words that are not the host's to choose.
  EXPECT_EQ(result.err.rfind("glimra-host: " + fake + ": cannot load the plug-in: ", 0), 0u) << result.err;
  // A missing plug-in whose name says 32 bits, for a 64-bit database: the
  // missing file is what is wrong, not the width its name suggests.
  const std::string db64 = dir.write("db64.lst", "bits 64\ncode 0x1000 4 nop\n");
  const std::string missing = dir.file("nonexistent.so");
  result = glimra_test::run_host({db64, "--plugin", missing});
  // Compared whole, unlike the load failure above, so that no remark about address widths can slip
  // in.
  EXPECT_EQ(result.err, "glimra-host: " + missing + ": cannot load the plug-in: No such file or directory\n");
  const std::string elf = dir.write("tiny.elf",
                                    "\x7f"
                                    "ELF");
  result = glimra_test::run_host({elf});
  EXPECT_EQ(result.err.rfind("glimra-host: " + elf + ": ", 0), 0u) << result.err;
}

}  // namespace
