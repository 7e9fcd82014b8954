/*
 * Builds small test programs with a given toolchain and reads their symbols and disassembly back
 * through that toolchain's nm and objdump, so tests have something to compare with. A build passes
 * through two layers: a map held by the running process, then files on disk compared by
 * modification time, and only when both miss does the compiler run. Tools are looked up on PATH
 * under the toolchain's prefix. A missing tool gives an empty result rather than an error, and
 * only the build functions hand the reason back through `why`.
 */
#include "tests/binary/toolchains.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <cstdlib>
#include <memory>
#include <sstream>

#include "tests/support/run_host.h"

namespace glimra_test {
namespace {

// Builds are kept in the build tree between test programs (ctest runs each
// test in its own process) and made again when the sample is newer.
std::string build_dir() { return GLIMRA_SAMPLE_BUILD_DIR; }

// False when either file is missing, since both stat calls must succeed, so a first build always
// runs. Times are compared in whole seconds, and equal ones count as up to date.
bool up_to_date(const std::string& target, const std::string& source) {
  struct stat t {
  }, s{};
  return stat(target.c_str(), &t) == 0 && stat(source.c_str(), &s) == 0 &&
         t.st_mtim.tv_sec >= s.st_mtim.tv_sec;
}

// Runs a tool that writes `target`, through a temporary name renamed into
// place, so that test programs running at once never see half a file.
bool make_file(const std::string& program, std::vector<std::string> args, const std::string& target,
               std::string& why) {
  // The process id keeps two programs building the same target apart, and staying in the target's
  // directory lets rename replace it in one step.
  const std::string temporary = target + ".tmp" + std::to_string(getpid());
  // Only an argument equal to the whole target is swapped, so callers must pass the output path as
  // an argument of its own, not joined to "-o".
  for (auto& a : args)
    if (a == target) a = temporary;
  HostResult done = run_program(program, args);
  if (done.status != 0 || std::rename(temporary.c_str(), target.c_str()) != 0) {
    std::remove(temporary.c_str());
    why = program + " failed: " + done.err;
    return false;
  }
  return true;
}

std::map<std::string, SampleBinary>& build_cache() {
  static std::map<std::string, SampleBinary> cache;
  return cache;
}

std::string tool(const Toolchain& toolchain, const std::string& name, std::string& why) {
  auto found = find_on_path(toolchain.prefix + name);
  if (!found) {
    why = toolchain.prefix + name + " is not installed";
    return {};
  }
  return *found;
}

}  // namespace

std::optional<std::string> find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) continue;
    std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

std::optional<SampleBinary> build_sample(const Toolchain& toolchain, const std::string& opt, bool stripped,
                                         std::string& why, bool library) {
  std::vector<std::string> flags = {"-" + opt};
  // These go in front of the optimisation flag, and the order matters because the file name is
  // made from the flags in turn.
  if (library) flags.insert(flags.begin(), {"-shared", "-fPIC"});
  return build_fixture(toolchain, "sample.c", flags, stripped, why, library);
}

// `library` chooses only the suffix here; the flags that make a shared object must come in
// `flags`. Neither the cache key nor the base name records `library`, so those flags are what keep
// the two kinds of build apart.
std::optional<SampleBinary> build_fixture(const Toolchain& toolchain, const std::string& source_name,
                                          const std::vector<std::string>& flags, bool stripped,
                                          std::string& why, bool library) {
  // Named by toolchain and flags ("armhf_elf-O2"), and by the program when
  // it is not the sample ("armhf_elf-literal_pool-O2-marm"); a shared
  // library's flags name it too ("x86_64_elf-shared-fPIC-O2").
  std::string name = toolchain.label;
  if (source_name != "sample.c") name += "-" + source_name.substr(0, source_name.rfind('.'));
  for (const std::string& flag : flags) name += flag.rfind('-', 0) == 0 ? flag : "-" + flag;
  const std::string key = name + (stripped ? "-stripped" : "");
  auto cached = build_cache().find(key);
  // Only finished builds are stored, so a failed one is tried again at the next call.
  if (cached != build_cache().end()) return cached->second;

  std::string gcc = tool(toolchain, "gcc", why);
  if (gcc.empty()) return std::nullopt;
  const std::string source = std::string(GLIMRA_SOURCE_DIR) + "/tests/binary/fixtures/" + source_name;
  const std::string base = build_dir() + "/" + name;
  const std::string suffix = toolchain.pe ? (library ? ".dll" : ".exe") : (library ? ".so" : "");
  const std::string out = base + suffix;
  std::vector<std::string> args = flags;
  args.insert(args.end(), {"-o", out, source});
  if (!up_to_date(out, source) && !make_file(gcc, args, out, why)) return std::nullopt;
  SampleBinary sample{out, out};
  if (stripped) {
    std::string strip = tool(toolchain, "strip", why);
    if (strip.empty()) return std::nullopt;
    sample.path = base + "-stripped" + suffix;
    // The stripped copy is dated against the unstripped build, not the source, so a rebuild of
    // `out` leads to a new copy as well.
    if (!up_to_date(sample.path, out) && !make_file(strip, {"-o", sample.path, out}, sample.path, why))
      return std::nullopt;
  }
  build_cache()[key] = sample;
  return sample;
}

std::map<std::string, SymbolInfo> text_symbols(const Toolchain& toolchain, const std::string& path) {
  std::map<std::string, SymbolInfo> symbols;
  std::string why;
  std::string nm = tool(toolchain, "nm", why);
  if (nm.empty()) return symbols;
  HostResult listed = run_program(nm, {"--defined-only", "-S", path});
  std::istringstream lines(listed.out);
  std::string line;
  const bool arm = toolchain.prefix.rfind("arm", 0) == 0;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::vector<std::string> f;
    std::string field;
    while (fields >> field) f.push_back(field);
    SymbolInfo info;
    std::string type, name;
    // With -S, nm prints address, size, type and name; a symbol without a size has three fields,
    // and its size stays as SymbolInfo sets it.
    if (f.size() == 4) {
      info.address = std::stoull(f[0], nullptr, 16);
      info.size = std::stoull(f[1], nullptr, 16);
      type = f[2];
      name = f[3];
    } else if (f.size() == 3) {
      info.address = std::stoull(f[0], nullptr, 16);
      type = f[1];
      name = f[2];
    } else {
      continue;
    }
    if (type != "T" && type != "t") continue;
    // Bit 0 of an ARM function symbol marks Thumb code and is no part of the address: 0x10431
    // becomes 0x10430.
    if (arm) info.address &= ~std::uint64_t{1};
    if (name.rfind(toolchain.symbol_prefix, 0) != 0) continue;
    symbols[name.substr(toolchain.symbol_prefix.size())] = info;
  }
  return symbols;
}

std::vector<ListedInstruction> objdump_instructions(const Toolchain& toolchain, const std::string& path) {
  std::vector<ListedInstruction> listed;
  std::string why;
  std::string objdump = tool(toolchain, "objdump", why);
  if (objdump.empty()) return listed;
  HostResult dumped = run_program(objdump, {"-d", path});
  std::istringstream lines(dumped.out);
  std::string line;
  while (std::getline(lines, line)) {
    // "  401000:\t55                   \tpush   %rbp"
    std::size_t colon = line.find(":\t");
    if (colon == std::string::npos) continue;
    std::size_t first = line.find_first_not_of(' ');
    if (first >= colon) continue;
    std::string address = line.substr(first, colon - first);
    if (address.find_first_not_of("0123456789abcdef") != std::string::npos) continue;
    // The search starts past the tab after the colon, so it finds the one between the bytes and
    // the mnemonic.
    std::size_t text = line.find('\t', colon + 2);
    if (text == std::string::npos) continue;  // a continuation line of bytes
    std::string mnemonic = line.substr(text + 1);
    mnemonic = mnemonic.substr(0, mnemonic.find_first_of(" \t"));
    // Data that objdump prints among the code, and bytes it cannot decode, are not instructions.
    if (mnemonic.empty() || mnemonic == ".word" || mnemonic == ".short" || mnemonic == ".byte" ||
        mnemonic == ".inst" || mnemonic == "(bad)")
      continue;
    listed.push_back({std::stoull(address, nullptr, 16), mnemonic});
  }
  return listed;
}

std::map<std::uint64_t, std::string> objdump_labels(const Toolchain& toolchain, const std::string& path) {
  std::map<std::uint64_t, std::string> labels;
  std::string why;
  std::string objdump = tool(toolchain, "objdump", why);
  if (objdump.empty()) return labels;
  HostResult dumped = run_program(objdump, {"-d", path});
  std::istringstream lines(dumped.out);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t open = line.find(" <");
    if (open == std::string::npos || line.size() < open + 4 || line.compare(line.size() - 2, 2, ">:") != 0)
      continue;
    const std::string address = line.substr(0, open);
    if (address.empty() || address.find_first_not_of("0123456789abcdef") != std::string::npos) continue;
    // For "401000 <main>:" `open` is 6 and the line has 14 characters, so the name is the 4
    // characters from 8 on.
    labels[std::stoull(address, nullptr, 16)] = line.substr(open + 2, line.size() - open - 4);
  }
  return labels;
}

}  // namespace glimra_test
