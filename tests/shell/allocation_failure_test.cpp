// A command that runs out of memory stops with one message and takes
// nothing else with it. Every allocation of every run code is failed in
// turn, at all four plug-in libraries, in two hosts: the one written for the
// test, which installs no handler of any kind and checks each step's output,
// colours and memory (allocation_failure_host.cpp), and glimra-host, which
// goes on after each stopped command to the next run code, saves and writes
// its view, and ends with status 0.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cctype>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_host.h"
#include "tests/support/temp_dir.h"

namespace glimra_test {
namespace {

// Two functions, data between them, an item that is coloured already.
const std::string database_body =
    "inf 0x1000 0x1100\n"
    "entry 0x1001\n"
    "func 0x1001 0x1010 first\n"
    "func 0x1020 0x1030 second\n"
    "code 0x1001 1 push ebp\n"
    "code 0x1002 2 mov ebp, esp\n"
    "code 0x1004 2 xor eax, eax\n"
    "code 0x1006 2 xor eax, ebx\n"
    "code 0x1008 1 push ebx\n"
    "code 0x1009 2 mov eax, ecx\n"
    "code 0x100b 1 ret\n"
    "data 0x1010 4 dd\n"
    "code 0x1020 1 push ebx\n"
    "code 0x1021 2 mov ebx, ecx\n"
    "code 0x1023 1 pop ebx\n"
    "code 0x1024 1 ret\n"
    "colour 0x1021 0x99ccff\n";
const char* const cursor = "0x1002";
const char* const selection_start = "0x1001";
const char* const selection_end = "0x1009";

// Every action code, and each kind of gap token: one that passes items, one
// of zero (dropped), two in a row (joined), one larger than the database
// (its message) and a line of gaps only (its message). The layout is read at
// both rule levels; at the legacy level the gaps are plain tokens.
const std::string rules =
    "<BEGIN PROCESS INSTRUCTIONS>\n"
    " INST = [push:$:99CCFF:$:1:2];\n"
    " INST = [mov:$:99CCFF:$:0:3:4];\n"
    " INST = [xor:$:00FF00:$:1:2:0:3:4];\n"
    " INSTS = [:$:push:$:mov];\n"
    " INSTS = [:$:push:$:SKIP(1):$:xor];\n"
    " INSTS = [:$:push:$:SKIP(0):$:mov];\n"
    " INSTS = [:$:xor:$:SKIP(1):$:SKIP(1):$:ret];\n"
    " INSTS = [:$:SKIP(1):$:SKIP(2)];\n"
    " INSTS = [:$:mov:$:SKIP(99999):$:ret];\n"
    "<END PROCESS INSTRUCTIONS>\n";

std::string probe_path(const std::string& name) {
  return std::string(GLIMRA_ALLOCATION_PROBE_DIR) + "/" + name;
}

std::string stopped(int code) {
  return "+ Glimra - run code " + std::to_string(code) + " stopped: out of memory.\n\n";
}

struct Case {
  std::string plugin;
  int code;
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.plugin << " run code " << c.code; }

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  for (char c : info.param.plugin) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name + "_code" + std::to_string(info.param.code);
}

std::vector<Case> all_cases() {
  std::vector<Case> cases;
  for (const char* plugin : {"Glimra.so", "Glimra64.so", "Glimra.plx", "Glimra.plx64"})
    for (int code = 0; code <= 11; ++code) cases.push_back({plugin, code});
  return cases;
}

struct LogLine {
  unsigned long long fail_at = 0, made = 0;
  int failed = 0;
  long long balance = 0;
};

class AllocationFailureTest : public ::testing::TestWithParam<Case> {
 protected:
  AllocationFailureTest() {
    const bool is64 = plugin_is_64(GetParam().plugin);
    database_ = dir_.write("db.lst", std::string(is64 ? "bits 64\n" : "bits 32\n") + database_body);
    std::filesystem::create_directory(dir_.file("plugins"));
    dir_.write("plugins/Glimra.kvt", rules);
  }

  std::vector<std::string> options(const std::string& probe) const {
    return {database_,       "--plugin",           probe,
            "--plugins-dir", dir_.file("plugins"), "--cursor",
            cursor,          "--select",           std::string(selection_start) + "-" + selection_end};
  }

  // Runs glimra-host with the run code three times as it is and returns the
  // log of the last run (its allocations) and the output of the third run.
  LogLine plain_runs(const std::string& probe, std::string& first_two, std::string& third);

  // Runs glimra-host with the run code twice as it is, then once for each
  // step, failing the allocation it names, and once more; with --save and
  // --listing. Each run after a stopped one still runs; checks the log, the
  // output, the saved database and the view.
  void check_stepped_run(const std::string& probe, const std::vector<std::uint64_t>& steps,
                         std::uint64_t made);

  TempDir dir_;
  std::string database_;
};

std::vector<LogLine> read_log(const std::string& path) {
  std::vector<LogLine> lines;
  std::istringstream in(read_file(path));
  for (LogLine l; in >> l.fail_at >> l.made >> l.failed >> l.balance;) lines.push_back(l);
  return lines;
}

HostResult run_host_with(const std::vector<std::string>& args, const std::string& steps,
                         const std::string& log) {
  std::filesystem::remove(log);
  if (!steps.empty()) setenv("GLIMRA_PROBE_STEPS", steps.c_str(), 1);
  setenv("GLIMRA_PROBE_LOG", log.c_str(), 1);
  HostResult result = run_host(args);
  unsetenv("GLIMRA_PROBE_STEPS");
  unsetenv("GLIMRA_PROBE_LOG");
  return result;
}

LogLine AllocationFailureTest::plain_runs(const std::string& probe, std::string& first_two,
                                          std::string& third) {
  const std::string code = std::to_string(GetParam().code);
  std::vector<std::string> args = options(probe);
  args.insert(args.end(), {"--", code, code});
  const HostResult two = run_host(args);
  EXPECT_EQ(two.status, 0) << two.err;
  args.push_back(code);
  const std::string log = dir_.file("plain.log");
  const HostResult three = run_host_with(args, "", log);
  EXPECT_EQ(three.status, 0) << three.err;
  EXPECT_EQ(three.out.compare(0, two.out.size(), two.out), 0);
  first_two = two.out;
  third = three.out.size() >= two.out.size() ? three.out.substr(two.out.size()) : "";
  const std::vector<LogLine> lines = read_log(log);
  EXPECT_EQ(lines.size(), 3u);
  return lines.empty() ? LogLine{} : lines.back();
}

void AllocationFailureTest::check_stepped_run(const std::string& probe,
                                              const std::vector<std::uint64_t>& steps, std::uint64_t made) {
  const int code = GetParam().code;
  std::string plain, whole;
  plain_runs(probe, plain, whole);

  std::string list = "0,0";
  for (std::uint64_t k : steps) list += "," + std::to_string(k);
  const std::string log = dir_.file("stepped.log");
  const std::string saved = dir_.file("saved.lst");
  const std::string view = dir_.file("view.txt");
  std::vector<std::string> args = options(probe);
  args.insert(args.end(), {"--save", saved, "--listing", view, "--"});
  for (std::size_t i = 0; i < steps.size() + 3; ++i) args.push_back(std::to_string(code));
  const HostResult stepped = run_host_with(args, list, log);
  ASSERT_EQ(stepped.status, 0) << stepped.err;
  EXPECT_EQ(stepped.err, "");

  // The log: one line a run, the failing allocation where it was asked for,
  // nothing kept.
  const std::vector<LogLine> lines = read_log(log);
  ASSERT_EQ(lines.size(), steps.size() + 3);
  for (std::size_t r = 0; r < lines.size(); ++r) {
    SCOPED_TRACE("run " + std::to_string(r + 1));
    const std::uint64_t k = r >= 2 && r - 2 < steps.size() ? steps[r - 2] : 0;
    EXPECT_EQ(lines[r].fail_at, k);
    EXPECT_EQ(lines[r].failed != 0, k != 0 && k <= made);
    EXPECT_EQ(lines[r].balance, 0);
  }

  // The output: the two plain runs, then per run a prefix of a plain run's
  // output and the message, or (an allocation the plug-in could do without,
  // or none failed) the whole of it.
  ASSERT_EQ(stepped.out.compare(0, plain.size(), plain), 0) << stepped.out.substr(0, 400);
  const std::string message = stopped(code);
  std::size_t at = plain.size();
  for (std::size_t r = 2; r < lines.size(); ++r) {
    SCOPED_TRACE("run " + std::to_string(r + 1));
    // A thrown failure stops the command; one answered by null may be
    // done without.
    const std::size_t end = stepped.out.find(message, at);
    const bool stopped_here =
        end != std::string::npos && whole.compare(0, end - at, stepped.out, at, end - at) == 0;
    const bool whole_here = stepped.out.compare(at, whole.size(), whole) == 0;
    if (lines[r].failed == 1 || (lines[r].failed == 2 && !whole_here)) {
      ASSERT_TRUE(stopped_here) << stepped.out.substr(at, 400);
      at = end + message.size();
    } else {
      ASSERT_TRUE(whole_here) << stepped.out.substr(at, 400);
      at += whole.size();
    }
  }
  EXPECT_EQ(at, stepped.out.size());

  // What was saved loads again, and the view was written.
  const HostResult reload = run_host({saved, "--plugin", probe, "--plugins-dir", dir_.file("plugins")});
  EXPECT_EQ(reload.status, 0) << reload.err;
  EXPECT_FALSE(read_file(view).empty());
}

TEST_P(AllocationFailureTest, EachAllocationInTurn) {
  const Case& c = GetParam();
  const std::string probe = probe_path(c.plugin);

  // The host of the test steps every allocation and checks each step.
  const HostResult own =
      run_program(GLIMRA_ALLOCATION_HOST, {kernel_path(c.plugin), probe, database_, dir_.file("plugins"),
                                           cursor, selection_start, selection_end, std::to_string(c.code)});
  ASSERT_EQ(own.status, 0) << own.err;
  EXPECT_EQ(own.err, "");
  unsigned long long made = 0;
  ASSERT_EQ(std::sscanf(own.out.c_str(), "allocations %llu", &made), 1) << own.out;

  // glimra-host steps them all too, and once more with none failing.
  std::vector<std::uint64_t> steps;
  for (std::uint64_t k = 1; k <= made + 1; ++k) steps.push_back(k);
  check_stepped_run(probe, steps, made);
}

INSTANTIATE_TEST_SUITE_P(Every, AllocationFailureTest, ::testing::ValuesIn(all_cases()), case_name);

// A sample of the steps, for a slower host (the Windows one under wine:
// GLIMRA_TEST_HOST, with the probes in GLIMRA_TEST_PROBE_DIR): the first
// allocation and seven spread over the rest.
class SampledAllocationFailureTest : public AllocationFailureTest {};

TEST_P(SampledAllocationFailureTest, SomeAllocationsInTurn) {
  const char* dir = std::getenv("GLIMRA_TEST_PROBE_DIR");
  const std::string probe = (dir != nullptr ? std::string(dir) : std::string(GLIMRA_ALLOCATION_PROBE_DIR)) +
                            "/" + GetParam().plugin;
  std::string first_two, third;
  const std::uint64_t made = plain_runs(probe, first_two, third).made;
  std::vector<std::uint64_t> steps;
  for (std::uint64_t k :
       {std::uint64_t{1}, made / 8, made / 4, made * 3 / 8, made / 2, made * 5 / 8, made * 3 / 4, made})
    if (k >= 1 && (steps.empty() || k > steps.back())) steps.push_back(k);
  check_stepped_run(probe, steps, made);
}

std::vector<Case> sampled_cases() {
  std::vector<Case> cases;
  for (const std::string& plugin : plugin_names())
    for (int code = 0; code <= 11; ++code) cases.push_back({plugin, code});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Sampled, SampledAllocationFailureTest, ::testing::ValuesIn(sampled_cases()),
                         case_name);

// The deliverable itself under an address-space limit too small for its rule
// file: the commands that read it stop with their message, the others run,
// the database is saved and the exit status is 0.
rlim_t address_space_limit = 0;
void lower_address_space() {
  rlimit limit{address_space_limit, address_space_limit};
  setrlimit(RLIMIT_AS, &limit);
}

TEST(AllocationFailure, RunningOutOfAddressSpaceInsideACommand) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit under AddressSanitizer";
#endif
  TempDir dir;
  const std::string db = dir.write("db.lst", "bits 32\n" + database_body);
  std::filesystem::create_directory(dir.file("plugins"));
  // Larger than the whole address space left to the host, and sparse, so it
  // costs no disk.
  {
    std::ofstream file(dir.file("plugins/Glimra.kvt"), std::ios::binary);
    file << rules;
    file.seekp((std::streamoff{1} << 30) - 1);
    file.put('\n');
  }
  const std::string saved = dir.file("saved.lst");
  address_space_limit = rlim_t{512} << 20;
  const HostResult result =
      run_program(host_program(),
                  {db, "--plugin", plugin_path("Glimra.so"), "--plugins-dir", dir.file("plugins"), "--cursor",
                   cursor, "--save", saved, "--", "3", "0", "11", "8"},
                  lower_address_space);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const std::string tail = stopped(3) + stopped(11) + "+ Number of instructions De-Highlighted is 2.\n\n";
  ASSERT_GE(result.out.size(), tail.size());
  EXPECT_EQ(result.out.substr(result.out.size() - tail.size()), tail);
  // The toggle of run code 0 and the clearing of run code 8 are saved.
  EXPECT_EQ(read_file(saved).find("colour"), std::string::npos) << read_file(saved);
}

}  // namespace
}  // namespace glimra_test
