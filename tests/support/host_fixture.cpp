/*
 * Prepares the files and the command line for glimra-host, starts it through run_host() and checks
 * how it ended. listing(), rules() and no_rules() change the object's own temporary directory,
 * which run() passes on by path, so they must be called before the run that depends on them.
 * output() starts the host twice, first for the banner alone.
 */
#include "tests/support/host_fixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>

namespace glimra_test {

std::string plugin_test_name(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  for (char& c : name) {
    // The cast matters because isalnum is undefined for negative char values. "Glimra.so" becomes
    // "Glimra_so", which GoogleTest accepts as a name.
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

void PluginRun::listing(const std::string& body) {
  dir_.write("db.lst", std::string(is64() ? "bits 64\n" : "bits 32\n") + body);
}

void PluginRun::rules(const std::string& text) {
  mkdir(plugins_dir().c_str(), 0755);
  dir_.write("plugins/Glimra.kvt", text);
}

void PluginRun::no_rules() {
  mkdir(plugins_dir().c_str(), 0755);
  // The result is ignored: a file that was never there is already the wanted state.
  unlink(dir_.file("plugins/Glimra.kvt").c_str());
}

HostResult PluginRun::run(const std::vector<std::string>& options, const std::vector<std::string>& codes) {
  mkdir(plugins_dir().c_str(), 0755);
  std::vector<std::string> args = {listing_path(), "--plugin", plugin_path(plugin_), "--plugins-dir",
                                   plugins_dir()};
  args.insert(args.end(), options.begin(), options.end());
  // With no codes the "--" is left out as well; banner() relies on this form.
  if (!codes.empty()) {
    args.push_back("--");
    args.insert(args.end(), codes.begin(), codes.end());
  }
  return run_host(args);
}

std::string PluginRun::banner() {
  HostResult result = run({}, {});
  EXPECT_EQ(result.status, 0) << result.err;
  return result.out;
}

std::string PluginRun::output(const std::vector<std::string>& options,
                              const std::vector<std::string>& codes) {
  const std::string start = banner();
  HostResult result = run(options, codes);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  if (result.out.compare(0, start.size(), start) != 0) {
    ADD_FAILURE() << "output does not begin with the banner:\n" << result.out;
    return result.out;
  }
  return result.out.substr(start.size());
}

std::string PluginRun::addr(std::uint64_t address) const {
  char text[32];
  if (is64()) {
    std::snprintf(text, sizeof text, "%#llx", static_cast<unsigned long long>(address));
  } else {
    // The width of 8 includes the "0x", so 0x1002 gives 0x001002, where the 64-bit form gives
    // 0x1002.
    std::snprintf(text, sizeof text, "%#08x", static_cast<unsigned int>(address));
  }
  return text;
}

}  // namespace glimra_test
