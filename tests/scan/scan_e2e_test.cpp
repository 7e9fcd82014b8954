// The scan end to end through glimra-host: result lines read back with a
// JSON parser, the same bytes whatever the number of workers, the text
// format against one-database runs, bad input, and shards with their merge.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/support/run_host.h"
#include "tests/support/temp_dir.h"

namespace {

using glimra_test::HostResult;
using glimra_test::read_file;
using glimra_test::TempDir;
using Json = nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* rule_file =
    "<BEGIN PROCESS INSTRUCTIONS>\n"
    " INST = [call:$:99CCFF:$:1:2];\n"
    " INST = [xor:$:FFCC99:$:3:4];\n"
    " INSTS = [:$:push:$:mov];\n"
    " INSTS = [:$:call:$:call];\n"
    "<END PROCESS INSTRUCTIONS>\n";

constexpr const char* listing64 =
    "bits 64\n"
    "func 0x1000 0x1010 main\n"
    "code 0x1000 1 push rbp\n"
    "code 0x1001 3 mov rbp, rsp\n"
    "code 0x1004 2 xor eax, ebx\n"
    "code 0x1006 5 call 0x2000\n"
    "code 0x2000 5 call 0x1000\n";

constexpr const char* listing32 =
    "bits 32\n"
    "code 0x400 2 xor eax, eax\n"
    "code 0x402 5 call 0x400\n";

// A sanitizer turns a fault into an exit of its own, and keeps freed memory
// in quarantine: those builds skip the cases that depend on either.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// Every scan run is cut short after a minute: a FIFO opened for reading
// would otherwise hang the test instead of failing it.
void bounded() { alarm(60); }

// As bounded(), and without root's power to read any file.
void bounded_unprivileged() {
  alarm(60);
  if (geteuid() == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
  }
}

// As bounded(), with no folder for temporary files: the scan cannot spill
// results that do not fit its window.
void bounded_without_spill() {
  alarm(60);
  setenv("TMPDIR", "/nonexistent/glimra-scan-test", 1);
}

HostResult scan(const std::vector<std::string>& args, void (*setup)() = bounded) {
  return glimra_test::run_program(GLIMRA_HOST_PATH, args, setup);
}

std::vector<Json> lines_of(const std::string& text) {
  std::vector<Json> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(Json::parse(line));  // throws on bad JSON
  return lines;
}

std::string sha256sum(const std::string& path) {
  HostResult result = glimra_test::run_program("/usr/bin/sha256sum", {path});
  return result.out.substr(0, 64);
}

// A corpus: two listings, a system program, a text file, a symbolic link and
// a FIFO; and a plug-in directory with the rule file.
class ScanCorpus : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.file("corpus/sub"));
    fs::create_directories(dir.file("plugins"));
    dir.write("plugins/Glimra.kvt", rule_file);
    dir.write("corpus/a.lst", listing64);
    dir.write("corpus/sub/b32.lst", listing32);
    dir.write("corpus/notes.txt", "not a database\n");
    fs::copy_file("/bin/true", dir.file("corpus/sub/true"));
    fs::create_symlink("/bin/true", dir.file("corpus/link"));
    ASSERT_EQ(mkfifo(dir.file("corpus/fifo").c_str(), 0644), 0);
  }

  std::string corpus() const { return dir.file("corpus"); }
  std::string plugins() const { return dir.file("plugins"); }
  std::vector<std::string> scan_args(std::vector<std::string> extra) const {
    std::vector<std::string> args = {"--scan", corpus(), "--plugins-dir", plugins()};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  TempDir dir;
};

TEST_F(ScanCorpus, ResultLinesReadBackWithEveryField) {
  HostResult result = scan(scan_args({"--with-output", "--with-colours", "--", "3", "6", "11"}));
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(
      result.err.find(
          "scan: 3 files: 3 scanned, 0 failed, 0 timeout, 0 out-of-memory, 0 crashed; skipped 1 other file, "
          "1 symbolic link, 1 special file"),
      std::string::npos)
      << result.err;
  std::vector<Json> lines = lines_of(result.out);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]["path"], corpus() + "/a.lst");
  EXPECT_EQ(lines[1]["path"], corpus() + "/sub/b32.lst");
  EXPECT_EQ(lines[2]["path"], corpus() + "/sub/true");

  const Json& a = lines[0];
  EXPECT_EQ(a["version"], 2);
  EXPECT_EQ(a["outcome"], "scanned");
  EXPECT_EQ(a["sha256"], sha256sum(corpus() + "/a.lst"));
  EXPECT_EQ(a["format"], "listing");
  EXPECT_TRUE(a["architecture"].is_null());
  EXPECT_EQ(a["address_width"], 64);
  EXPECT_EQ(a["instructions"], 5);
  ASSERT_EQ(a["runs"].size(), 3u);

  const Json& highlight = a["runs"][0];
  EXPECT_EQ(highlight["code"], 3);
  // The output is the plug-in's text verbatim; the reports are read from it.
  EXPECT_EQ(highlight["output"],
            "+ Number of HLP patterns: 2\n\n+ call[2] = { 0x1006, 0x2000 };\n\n"
            "+ [Different Operands]\n+ xor[1] = { 0x1004 };\n\n");
  EXPECT_EQ(highlight["colours"], Json::parse(R"([{"address":"0x1004","colour":"0xffcc99"},
                            {"address":"0x1006","colour":"0x99ccff"},
                            {"address":"0x2000","colour":"0x99ccff"}])"));
  // A hit names its function by its place in the file's function table.
  EXPECT_EQ(a["function_table"], Json::parse(R"([{"name":"main","start":"0x1000","end":"0x1010"}])"));
  // Every rule with its colour and actions; hits in their order, runs of
  // neighbours in one function as [FUNCTION, [ADDRESS, ...]].
  EXPECT_EQ(highlight["highlight"], Json::parse(R"([
    {"mnemonic":"call","colour":"0x99ccff","actions":[1,2],"count":2,"hits":[
      [0,["0x1006"]],[null,["0x2000"]]]},
    {"mnemonic":"xor","colour":"0xffcc99","actions":[3,4],"different_count":1,"different_hits":[
      [0,["0x1004"]]]}])"));
  EXPECT_EQ(highlight["messages"], Json::parse(R"(["+ Number of HLP patterns: 2"])"));

  const Json& sequences = a["runs"][1];
  EXPECT_EQ(sequences["code"], 6);
  EXPECT_EQ(sequences["colours"], Json::array());
  EXPECT_EQ(sequences["sequences"], Json::parse(R"([
    {"index":0,"tokens":["push","mov"],"count":1,"matches":[[0,["0x1000"]]]},
    {"index":1,"tokens":["call","call"],"count":1,"matches":[[0,["0x1006"]]]}])"));

  const Json& table = a["runs"][2]["mnemonics"];
  EXPECT_EQ(table["distinct"], 4);
  EXPECT_EQ(table["total"], 5);
  EXPECT_EQ(table["rows"][0], Json::parse(R"({"mnemonic":"call","count":2,"percentage":"40.0000"})"));

  const Json& b = lines[1];
  EXPECT_EQ(b["address_width"], 32);
  // 32-bit addresses as the plug-in prints them ("%#08x"), read back.
  EXPECT_EQ(b["runs"][0]["highlight"][0]["hits"][0][1][0], "0x402");

  const Json& program = lines[2];
  EXPECT_EQ(program["format"], "elf");
  EXPECT_EQ(program["sha256"], sha256sum(corpus() + "/sub/true"));
  EXPECT_TRUE(program["architecture"].is_string());
  EXPECT_GT(program["instructions"].get<int>(), 100);
  EXPECT_EQ(program["banner"], a["banner"]);

  // By default the verbatim text and the colour list are left out; the
  // reports read from them stay.
  HostResult lean = scan(scan_args({"--", "3", "6", "11"}));
  ASSERT_EQ(lean.status, 0) << lean.err;
  std::vector<Json> lean_lines = lines_of(lean.out);
  ASSERT_EQ(lean_lines.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    Json full = lines[i];
    for (Json& run : full["runs"]) {
      run.erase("output");
      run.erase("colours");
    }
    EXPECT_EQ(lean_lines[i], full);
  }
}

TEST_F(ScanCorpus, SameBytesWhateverTheNumberOfWorkers) {
  HostResult one = scan(scan_args({"--jobs", "1"}));
  ASSERT_EQ(one.status, 0) << one.err;
  // No run code given: the whole-database highlight and sequence search.
  for (const Json& line : lines_of(one.out)) {
    ASSERT_EQ(line["runs"].size(), 2u);
    EXPECT_EQ(line["runs"][0]["code"], 3);
    EXPECT_EQ(line["runs"][1]["code"], 6);
  }
  for (const char* jobs : {"2", "3", "8"}) {
    HostResult many = scan(scan_args({"--jobs", jobs}));
    ASSERT_EQ(many.status, 0) << many.err;
    EXPECT_EQ(many.out, one.out) << jobs << " workers";
  }
  // A later option replaces an earlier one, so that a script can add options.
  HostResult repeated = scan(scan_args({"--format", "text", "--jobs", "1", "--format", "jsonl", "-j", "2"}));
  ASSERT_EQ(repeated.status, 0) << repeated.err;
  EXPECT_EQ(repeated.out, one.out);
  std::string output = dir.file("results.jsonl");
  HostResult to_file = scan(scan_args({"--output", output}));
  ASSERT_EQ(to_file.status, 0) << to_file.err;
  EXPECT_EQ(to_file.out, "");
  EXPECT_EQ(read_file(output), one.out);
}

TEST_F(ScanCorpus, RunCodesByNameAsByNumber) {
  HostResult by_number = scan(scan_args({"--", "3", "6", "11"}));
  ASSERT_EQ(by_number.status, 0) << by_number.err;
  HostResult by_name =
      scan(scan_args({"--", "highlight-database", "sequence-database", "statistics-database"}));
  ASSERT_EQ(by_name.status, 0) << by_name.err;
  EXPECT_EQ(by_name.out, by_number.out);
}

TEST_F(ScanCorpus, TextFormatIsWhatEachOneDatabaseRunPrints) {
  // One worker serves every file in turn (--jobs 1), another database kind
  // each time, after runs that leave colours (0 toggles one, 3 colours the
  // hits): each file must still see the plug-in as a fresh run does.
  fs::copy_file(corpus() + "/a.lst", corpus() + "/sub/c.lst");
  const std::vector<std::string> codes = {"0", "3", "6", "11", "0"};
  std::string expected;
  for (const char* name : {"a.lst", "sub/b32.lst", "sub/c.lst", "sub/true"}) {
    std::string path = corpus() + "/" + name;
    std::vector<std::string> args = {path, "--plugins-dir", plugins(), "--"};
    args.insert(args.end(), codes.begin(), codes.end());
    HostResult single = glimra_test::run_host(args);
    ASSERT_EQ(single.status, 0) << single.err;
    expected += "==> " + path + " <==\n" + single.out;
  }
  for (const char* jobs : {"1", "2", "4"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    std::vector<std::string> args = scan_args({"--format", "text", "--jobs", jobs, "--"});
    args.insert(args.end(), codes.begin(), codes.end());
    HostResult result = scan(args);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, expected);
  }
}

// A file that hangs its worker, crashes it or is killed under it costs that
// file only: the worker is replaced and serves the next file, and each
// outcome is its own value, counted in the summary.
struct FaultCase {
  const char* what;
  std::vector<std::string> options;  // after the files
  std::string outcome;
  std::string error;  // the reason after the file's name
  int signal = 0;
};

void expect_fault(const std::vector<Json>& lines, const std::string& err, const std::string& first,
                  const std::string& second, const FaultCase& row) {
  ASSERT_EQ(lines.size(), 2u) << err;
  EXPECT_EQ(lines[0]["path"], first);
  EXPECT_EQ(lines[0]["outcome"], row.outcome);
  EXPECT_EQ(lines[0]["error"], first + ": " + row.error);
  EXPECT_FALSE(lines[0].contains("runs"));
  if (row.outcome == "crashed") EXPECT_EQ(lines[0].value("signal", 0), row.signal);
  else EXPECT_FALSE(lines[0].contains("signal"));
  // The replacement worker goes on: the probe is 64-bit, the second file
  // 32-bit, so the loader refuses it with its own reason.
  EXPECT_EQ(lines[1]["path"], second);
  EXPECT_EQ(lines[1]["outcome"], "failed");
  EXPECT_NE(lines[1]["error"].get<std::string>().find("32-bit addresses"), std::string::npos) << lines[1];
  std::string counts = std::string(" 0 scanned, ") + (row.outcome == "failed" ? "2" : "1") + " failed, " +
                       (row.outcome == "timeout" ? "1" : "0") + " timeout, " +
                       (row.outcome == "out-of-memory" ? "1" : "0") + " out-of-memory, " +
                       (row.outcome == "crashed" ? "1" : "0") + " crashed;";
  EXPECT_NE(err.find("scan: 2 files:" + counts), std::string::npos) << err;
}

TEST_F(ScanCorpus, FaultsCostOneFileAndAreTyped) {
  const std::string first = corpus() + "/a.lst";
  const std::string second = corpus() + "/sub/b32.lst";
  const std::vector<FaultCase> rows = {
      {"a command that never ends",
       {"--timeout", "1", "--", "44"},
       "timeout",
       "no result within 1 s (--timeout)"},
      {"a write through a null pointer",
       {"--", "42"},
       "crashed",
       "the worker ended on signal 11 (Segmentation fault)",
       11},
      {"an abort", {"--", "1006"}, "crashed", "the worker ended on signal 6 (Aborted)", 6},
  };
  for (const FaultCase& row : rows) {
    SCOPED_TRACE(row.what);
    if (sanitized && row.signal == 11) continue;  // the sanitizer reports the fault and exits
    std::vector<std::string> args = {"--scan", first, second, "--jobs", "1", "--plugin", GLIMRA_PROBE64};
    args.insert(args.end(), row.options.begin(), row.options.end());
    HostResult result = scan(args);
    EXPECT_EQ(result.status, 1) << result.err;
    expect_fault(lines_of(result.out), result.err, first, second, row);
  }
}

TEST_F(ScanCorpus, WorkerKilledFromOutsideIsACrash) {
  const std::string first = corpus() + "/a.lst";
  const std::string second = corpus() + "/sub/b32.lst";
  // The probe's run code 44 waits for ever; the worker under the scan is
  // killed as soon as it runs.
  const std::string script =
      "\"$0\" --scan \"$1\" \"$2\" --jobs 1 --timeout 0 --plugin \"$3\" -- 44 & scan=$!\n"
      "while ! pgrep -P $scan >/dev/null; do sleep 0.05; done\n"
      "pkill -KILL -P $scan\n"
      "wait $scan\n";
  HostResult result = glimra_test::run_program(
      "/bin/sh", {"-c", script, GLIMRA_HOST_PATH, first, second, GLIMRA_PROBE64}, bounded);
  EXPECT_EQ(result.status, 1) << result.err;
  expect_fault(lines_of(result.out), result.err, first, second,
               {"killed", {}, "crashed", "the worker ended on signal 9 (Killed)", 9});
}

TEST_F(ScanCorpus, MemoryLimitIsAnOutcome) {
  const std::string first = corpus() + "/a.lst";
  const std::string second = corpus() + "/sub/b32.lst";
  HostResult result = scan({"--scan", first, second, "--jobs", "1", "--max-memory", "256M", "--plugin",
                            GLIMRA_PROBE64, "--", "4"});
  EXPECT_EQ(result.status, 1) << result.err;
  expect_fault(lines_of(result.out), result.err, first, second,
               {"unbounded allocation", {}, "out-of-memory", "out of memory while running run code 4"});
  // Bad sizes are a problem of the host.
  for (const char* size : {"0", "12", "5T", "1M"}) {
    HostResult refused = scan({"--scan", first, "--max-memory", size});
    EXPECT_EQ(refused.status, 2) << size;
    EXPECT_NE(refused.err.find("--max-memory"), std::string::npos) << refused.err;
  }
}

// Results larger than the window in all: the scan holds at most the window
// while it waits for the next file in order, the results stay the same bytes.
TEST_F(ScanCorpus, HeldResultsStayWithinTheWindow) {
  fs::create_directories(dir.file("many"));
  for (int i = 0; i < 60; ++i)
    fs::copy_file(corpus() + "/a.lst", dir.file("many/f" + std::to_string(100 + i) + ".lst"));
  // Run code 41 prints 200 kB (twice in a result line with the output):
  // about 24 MB of results against a window of 1 MiB or less.
  auto peak_of = [](const std::string& err) {
    const std::string key = "peak resident memory of the scan process: ";
    std::size_t at = err.find(key);
    return at == std::string::npos ? -1L : std::stol(err.substr(at + key.size()));
  };
  HostResult small =
      scan({"--scan", dir.file("many/f100.lst"), "--plugin", GLIMRA_PROBE64, "--report-peak", "--", "41"});
  ASSERT_EQ(small.status, 0) << small.err;
  HostResult one = scan(
      {"--scan", dir.file("many"), "--jobs", "1", "--plugin", GLIMRA_PROBE64, "--with-output", "--", "41"});
  ASSERT_EQ(one.status, 0) << one.err;
  ASSERT_GT(one.out.size(), std::size_t{20} << 20);
  // Results beyond the window wait in a temporary file; where there is none
  // the workers wait with them and the next file's result goes out as it
  // comes. Either way the same bytes.
  struct Setup {
    const char* name;
    void (*setup)();
  } setups[] = {{"spill", bounded}, {"no spill", bounded_without_spill}};
  for (const Setup& setup : setups) {
    for (const char* window : {"1M", "100K"}) {
      SCOPED_TRACE(std::string(setup.name) + " " + window);
      HostResult many = scan({"--scan", dir.file("many"), "--jobs", "6", "--plugin", GLIMRA_PROBE64,
                              "--result-window", window, "--report-peak", "--with-output", "--", "41"},
                             setup.setup);
      ASSERT_EQ(many.status, 0) << many.err;
      EXPECT_EQ(many.out, one.out);
      // The window (at most 1 MiB here) over the peak of a scan of one file,
      // and a few MiB for buffers; holding every result would be 24 MiB more.
      if (!sanitized) {
        EXPECT_LT(peak_of(many.err), peak_of(small.err) + 1024 + 4096) << many.err << small.err;
      }
    }
    // The text format too.
    HostResult text_one = scan({"--scan", dir.file("many"), "--jobs", "1", "--plugin", GLIMRA_PROBE64,
                                "--format", "text", "--", "41"});
    HostResult text_many = scan({"--scan", dir.file("many"), "--jobs", "6", "--plugin", GLIMRA_PROBE64,
                                 "--format", "text", "--result-window", "100K", "--", "41"},
                                setup.setup);
    ASSERT_EQ(text_many.status, 0) << text_many.err;
    EXPECT_EQ(text_many.out, text_one.out);
  }
  // Spilled results are kept in the cache as held ones are: a rescan finds
  // every file.
  const std::string cache = dir.file("cache");
  for (const char* pass : {"first", "again"}) {
    SCOPED_TRACE(pass);
    HostResult cached = scan({"--scan", dir.file("many"), "--jobs", "6", "--plugin", GLIMRA_PROBE64,
                              "--result-window", "100K", "--with-output", "--cache", cache, "--", "41"});
    ASSERT_EQ(cached.status, 0) << cached.err;
    EXPECT_EQ(cached.out, one.out);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(cache + "/results")) ++entries;
    EXPECT_EQ(entries, 60u);
  }
}

TEST_F(ScanCorpus, ProgressLineOnlyOnATerminal) {
  std::string command = std::string(GLIMRA_HOST_PATH) + " --scan '" + corpus() + "' --plugins-dir '" +
                        plugins() + "' --jobs 1 --output '" + dir.file("r.jsonl") + "'";
  // script(1) gives the scan a terminal as its standard error.
  HostResult on_terminal =
      glimra_test::run_program("/usr/bin/script", {"-qec", command, "/dev/null"}, bounded);
  ASSERT_EQ(on_terminal.status, 0) << on_terminal.out;
  EXPECT_NE(on_terminal.out.find("\rscan: 3/3 files, "), std::string::npos) << on_terminal.out;
  EXPECT_NE(on_terminal.out.find(" files/s, 0 failed"), std::string::npos) << on_terminal.out;

  HostResult not_terminal = scan(scan_args({"--output", dir.file("r.jsonl")}));
  ASSERT_EQ(not_terminal.status, 0);
  EXPECT_EQ(not_terminal.err.find('\r'), std::string::npos) << not_terminal.err;
}

// Problems of the host itself: one line, status 2, nothing written.
TEST_F(ScanCorpus, HostProblemsStopTheScan) {
  std::string missing = dir.file("missing");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--scan"}, "no path given to scan (usage: glimra-host --scan PATH... [OPTIONS] [-- RUN_CODE ...])"},
      {{"--scan", missing}, missing + ": cannot read: No such file or directory"},
      {{"--scan", corpus(), missing}, missing + ": cannot read: No such file or directory"},
      {{"--scan", corpus(), "--jobs", "0"}, "--jobs: \"0\" is not a number of workers from 1 to 4096"},
      {{"--scan", corpus(), "--jobs"}, "--jobs needs a value"},
      {{"--scan", corpus(), "--output", "--", "3"}, "--output needs a value"},
      {{"--scan", corpus(), "--format", "xml"}, "--format: \"xml\" is not one of jsonl, text"},
      {{"--scan", corpus(), "--shard", "3/3"}, "--shard: \"3/3\" is not I/N with 0 <= I < N"},
      {{"--scan", corpus(), "--plugin", ""}, "--plugin needs a non-empty value"},
      {{"--scan", corpus(), "--cursor", "0"},
       "--cursor is not an option of --scan (it goes with a one-database run)"},
      {{"--scan", corpus(), "--jbos", "2"}, "unknown option --jbos; did you mean --jobs?"},
      {{"--scan", corpus(), "--", "x"},
       "run code \"x\" is not a decimal integer within 64 bits or a run code name"},
      {{"--scan", corpus(), "--", "sequence-databse"},
       "run code \"sequence-databse\" is not a decimal integer within 64 bits or a run code name; did you "
       "mean sequence-database?"},
      {{"--scan", corpus(), "--output", corpus()}, corpus() + ": cannot write the results"},
      {{"--scan", corpus(), "--output", missing + "/r.jsonl"},
       missing + "/r.jsonl: cannot write the results"},
      {{"--scan", "--from-list", missing}, missing + ": cannot read the list of paths"},
      {{"--merge-results", missing}, missing + ": cannot read: No such file or directory"},
      {{"--merge-results"},
       "no result file or directory given to merge (usage: glimra-host --merge-results DIR_OR_FILE... "
       "[--output FILE])"},
      {{"--merge-results", corpus(), "--jobs", "2"},
       "--jobs is not an option of --merge-results (it goes with --scan)"},
      {{"--merge-results", corpus(), "--", "3"}, "--merge-results takes no run codes"},
  };
  for (const auto& c : cases) {
    HostResult result = scan(c.args);
    SCOPED_TRACE(c.message);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("glimra-host: " + c.message, 0), 0u) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
  EXPECT_FALSE(fs::exists(missing));
}

TEST_F(ScanCorpus, EmptyCorpusScansNothing) {
  fs::create_directories(dir.file("empty"));
  HostResult result = scan({"--scan", dir.file("empty")});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("scan: 0 files: 0 scanned, 0 failed"), std::string::npos) << result.err;
}

TEST_F(ScanCorpus, SpecialFilesAreNeverOpened) {
  // A FIFO inside the corpus and named directly, and a device: each would
  // block or stream forever if opened for reading.
  HostResult result = scan(scan_args({corpus() + "/fifo", "/dev/zero"}));
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(lines_of(result.out).size(), 3u);
  EXPECT_NE(result.err.find("3 special files"), std::string::npos) << result.err;
}

TEST_F(ScanCorpus, UnreadableFilesAreFailuresAndTheScanGoesOn) {
  fs::permissions(dir.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  fs::create_directories(dir.file("corpus/closed"));
  dir.write("corpus/closed/c.lst", listing64);
  dir.write("corpus/secret.lst", listing64);
  fs::permissions(dir.file("corpus/closed"), fs::perms::none);
  fs::permissions(dir.file("corpus/secret.lst"), fs::perms::none);

  HostResult result = scan(scan_args({}), bounded_unprivileged);
  ASSERT_EQ(result.status, 1) << result.err;
  std::vector<Json> lines = lines_of(result.out);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[1], Json({{"version", 2},
                            {"outcome", "failed"},
                            {"path", corpus() + "/closed"},
                            {"error", corpus() + "/closed: cannot read the directory: Permission denied"}}));
  EXPECT_EQ(lines[2]["error"], corpus() + "/secret.lst: cannot open: Permission denied");
  EXPECT_TRUE(lines[0].contains("runs"));
  EXPECT_TRUE(lines[3].contains("runs"));
  EXPECT_NE(result.err.find("5 files: 3 scanned, 2 failed"), std::string::npos) << result.err;
}

TEST_F(ScanCorpus, HostileFilesFailWithTheHostsReason) {
  dir.write("corpus/broken.so", std::string("\x7f"
                                            "ELF\x02\x01\x01",
                                            7) +
                                    std::string(40, '\xff'));
  dir.write("corpus/bad.lst", "bits 64\ncode 0x10 0 nop\n");
  dir.write("corpus/huge.lst", "bits 64\ninf 0 0xffffffffffffffff\ncode 0 0xfffffffffffffff0 nop\n");
  HostResult result = scan(scan_args({}));
  ASSERT_EQ(result.status, 1) << result.err;
  std::vector<Json> lines = lines_of(result.out);
  ASSERT_EQ(lines.size(), 6u);
  int failures = 0;
  for (const Json& line : lines) {
    if (!line.contains("error")) continue;
    ++failures;
    // The reason is the one line a one-database run prints.
    HostResult single = glimra_test::run_host({line["path"].get<std::string>(), "--", "3"});
    EXPECT_EQ(single.status, 2);
    EXPECT_EQ("glimra-host: " + line["error"].get<std::string>() + "\n", single.err);
  }
  EXPECT_GE(failures, 2);
}

TEST_F(ScanCorpus, CrashingWorkerIsAFailure) {
  HostResult result =
      scan({"--scan", corpus() + "/a.lst", corpus() + "/sub/true", "--plugin", GLIMRA_CRASH_PLUGIN});
  ASSERT_EQ(result.status, 1) << result.err;
  std::vector<Json> lines = lines_of(result.out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["error"], corpus() + "/a.lst: the worker ended on signal 6 (Aborted)");
  EXPECT_EQ(lines[1]["error"], corpus() + "/sub/true: the worker ended on signal 6 (Aborted)");
}

TEST_F(ScanCorpus, VanishedFilesAreFailures) {
  // Listed, but gone before the scan.
  dir.write("list", corpus() + "/a.lst\n" + corpus() + "/gone.lst\n");
  HostResult listed = scan({"--scan", "--from-list", dir.file("list"), "--plugins-dir", plugins()});
  ASSERT_EQ(listed.status, 1) << listed.err;
  std::vector<Json> lines = lines_of(listed.out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1]["error"], corpus() + "/gone.lst: cannot open: No such file or directory");

  // Removed while the scan runs: whatever the timing, every candidate has
  // one line, a result or the reason it is gone.
  fs::create_directories(dir.file("many"));
  for (int i = 0; i < 200; ++i) dir.write("many/f" + std::to_string(1000 + i) + ".lst", listing64);
  std::thread remover([&] {
    for (int i = 199; i >= 0; i -= 2) fs::remove(dir.file("many/f" + std::to_string(1000 + i) + ".lst"));
  });
  HostResult during = scan({"--scan", dir.file("many"), "--jobs", "2", "--plugins-dir", plugins()});
  remover.join();
  ASSERT_TRUE(during.status == 0 || during.status == 1) << during.err;
  for (const Json& line : lines_of(during.out)) {
    if (line.contains("error"))
      EXPECT_NE(line["error"].get<std::string>().find("No such file or directory"), std::string::npos)
          << line.dump();
    else EXPECT_EQ(line["instructions"], 5);
  }
}

TEST_F(ScanCorpus, RuleFileWithoutRulesFindsNothing) {
  dir.write("plugins/Glimra.kvt", "<BEGIN PROCESS INSTRUCTIONS>\n<END PROCESS INSTRUCTIONS>\n");
  HostResult result = scan(scan_args({"--with-colours"}));
  ASSERT_EQ(result.status, 0) << result.err;
  for (const Json& line : lines_of(result.out)) {
    EXPECT_EQ(line["runs"][0]["highlight"], Json::array());
    EXPECT_EQ(line["runs"][0]["colours"], Json::array());
    EXPECT_EQ(line["runs"][1]["sequences"], Json::array());
    EXPECT_EQ(line["runs"][0]["messages"], Json::parse(R"(["+ Number of HLP patterns: 0"])"));
  }
}

TEST_F(ScanCorpus, MergedShardsEqualTheWholeScan) {
  dir.write("list", corpus() + "\n" + corpus() + "/a.lst\n" + corpus() + "/sub/true\n" + corpus() +
                        "/sub/b32.lst\n" + corpus() + "/gone.lst\n");
  std::vector<std::string> common = {"--scan", "--from-list", dir.file("list"), "--plugins-dir", plugins()};
  HostResult whole = scan(common);
  ASSERT_EQ(whole.status, 1) << whole.err;  // gone.lst
  // The corpus directory and its files named again: each file once.
  EXPECT_EQ(lines_of(whole.out).size(), 4u);

  fs::create_directories(dir.file("shards"));
  for (int i = 0; i < 3; ++i) {
    auto args = common;
    args.insert(args.end(), {"--shard", std::to_string(i) + "/3", "--output",
                             dir.file("shards/shard-" + std::to_string(i) + ".jsonl")});
    HostResult shard = scan(args);
    ASSERT_TRUE(shard.status == 0 || shard.status == 1) << shard.err;
  }
  HostResult merged = scan({"--merge-results", dir.file("shards")});
  EXPECT_EQ(merged.status, 1);  // a failure line among them, as in the whole scan
  EXPECT_EQ(merged.out, whole.out);

  // The batch script's own local mode shards and merges the same way.
  std::string script = std::string(GLIMRA_SOURCE_DIR) + "/scripts/slurm/scan.sbatch";
  setenv("GLIMRA_HOST", GLIMRA_HOST_PATH, 1);
  setenv("GLIMRA_SCAN_OPTIONS", ("--plugins-dir " + plugins()).c_str(), 1);
  HostResult local =
      glimra_test::run_program("/bin/bash", {script, "--local", "3", dir.file("list"), dir.file("local")});
  ASSERT_EQ(local.status, 0) << local.err;
  HostResult local_merge =
      glimra_test::run_program("/bin/bash", {script, "--merge", dir.file("local"), dir.file("local.jsonl")});
  EXPECT_EQ(local_merge.status, 1) << local_merge.err;
  EXPECT_EQ(read_file(dir.file("local.jsonl")), whole.out);

  // Shards that overlap, or a file that is not a result, stop the merge.
  HostResult twice = scan({"--merge-results", dir.file("shards"), dir.file("shards/shard-0.jsonl")});
  EXPECT_EQ(twice.status, 2);
  EXPECT_NE(twice.err.find("scanned in more than one shard"), std::string::npos) << twice.err;
  HostResult not_results = scan({"--merge-results", dir.file("list")});
  EXPECT_EQ(not_results.status, 2);
  EXPECT_EQ(not_results.err, "glimra-host: " + dir.file("list") + ":1: not a result line\n");
}

}  // namespace

namespace {

std::vector<std::string> entries_of(const std::string& folder) {
  std::vector<std::string> entries;
  for (const auto& entry : fs::directory_iterator(folder)) entries.push_back(entry.path().string());
  std::sort(entries.begin(), entries.end());
  return entries;
}

}  // namespace

// A rescan through the cache gives the bytes of a scan without it and runs no
// worker for a file whose entry is intact; a corrupt entry is scanned again
// and written anew; a changed rule file misses.
TEST_F(ScanCorpus, CacheGivesTheSameBytesAndMissesOnAnyChange) {
  const std::string cache = dir.file("cache");
  HostResult plain = scan(scan_args({"--", "3", "6"}));
  ASSERT_EQ(plain.status, 0) << plain.err;
  for (const char* pass : {"first", "second"}) {
    SCOPED_TRACE(pass);
    HostResult cached = scan(scan_args({"--cache", cache, "--", "3", "6"}));
    ASSERT_EQ(cached.status, 0) << cached.err;
    EXPECT_EQ(cached.out, plain.out);
  }
  std::vector<std::string> entries = entries_of(cache + "/results");
  ASSERT_EQ(entries.size(), 3u);

  // An entry cut short is never trusted: its file is scanned again and the
  // entry restored.
  const std::string whole = read_file(entries[0]);
  {
    std::ofstream cut(entries[0], std::ios::binary | std::ios::trunc);
    cut << whole.substr(0, whole.size() / 2);
  }
  HostResult repaired = scan(scan_args({"--cache", cache, "--", "3", "6"}));
  ASSERT_EQ(repaired.status, 0) << repaired.err;
  EXPECT_EQ(repaired.out, plain.out);
  EXPECT_EQ(read_file(entries[0]), whole);

  // Another rule file: every file misses, and the results follow the rules.
  dir.write("plugins/Glimra.kvt", "<BEGIN PROCESS INSTRUCTIONS>\n<END PROCESS INSTRUCTIONS>\n");
  HostResult other = scan(scan_args({"--", "3", "6"}));
  HostResult other_cached = scan(scan_args({"--cache", cache, "--", "3", "6"}));
  ASSERT_EQ(other_cached.status, 0) << other_cached.err;
  EXPECT_EQ(other_cached.out, other.out);
  EXPECT_NE(other_cached.out, plain.out);
  EXPECT_EQ(entries_of(cache + "/results").size(), 6u);

  // Into a results file: a rescan that gives its bytes again leaves it the
  // same file; one that gives other bytes replaces it.
  const std::string results = dir.file("results.jsonl");
  auto inode_of = [](const std::string& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0);
    return info.st_ino;
  };
  ino_t first = 0;
  for (const char* pass : {"first", "again"}) {
    SCOPED_TRACE(pass);
    HostResult to_file = scan(scan_args({"--cache", cache, "--output", results, "--", "3", "6"}));
    ASSERT_EQ(to_file.status, 0) << to_file.err;
    EXPECT_EQ(read_file(results), other.out);
    if (first == 0) first = inode_of(results);
    else EXPECT_EQ(inode_of(results), first);
  }
  dir.write("plugins/Glimra.kvt", rule_file);
  HostResult back = scan(scan_args({"--cache", cache, "--output", results, "--", "3", "6"}));
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(read_file(results), plain.out);
  EXPECT_NE(inode_of(results), first);
}

// Results of the previous layout merge with the current one, each line kept
// as it was written.
TEST_F(ScanCorpus, MergeReadsBothVersions) {
  const std::string old_lines =
      "{\"version\":1,\"path\":\"/z/old.lst\",\"sha256\":\"00\",\"format\":\"listing\",\"architecture\":null,"
      "\"address_width\":64,\"instructions\":1,\"functions\":0,\"banner\":\"\",\"runs\":[]}\n"
      "{\"version\":1,\"path\":\"/a/failed\",\"error\":\"/a/failed: cannot open: No such file or "
      "directory\"}\n";
  fs::create_directories(dir.file("results"));
  dir.write("results/old.jsonl", old_lines);
  HostResult current = scan(scan_args({"--output", dir.file("results/new.jsonl")}));
  ASSERT_EQ(current.status, 0) << current.err;
  HostResult merged = scan({"--merge-results", dir.file("results")});
  EXPECT_EQ(merged.status, 1) << merged.err;  // the version 1 line that failed
  std::vector<std::string> lines;
  std::istringstream in(merged.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines.front() + lines.back(), old_lines.substr(old_lines.find("{\"version\":1,\"path\":\"/a")) +
                                              old_lines.substr(0, old_lines.find('\n') + 1));
  EXPECT_EQ(lines[1].rfind("{\"version\":2,", 0), 0u);
}
