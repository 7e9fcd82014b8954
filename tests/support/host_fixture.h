// End-to-end runs of one plug-in library through glimra-host on a listing
// written for the test, with a rule file in a fresh plug-in directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/run_host.h"
#include "tests/support/temp_dir.h"

namespace glimra_test {

// A test name for a plug-in file name: its letters and digits, "_" for the rest.
std::string plugin_test_name(const ::testing::TestParamInfo<std::string>& info);

class PluginRun {
 public:
  explicit PluginRun(std::string plugin) : plugin_(std::move(plugin)) {}

  const std::string& plugin() const { return plugin_; }
  bool is64() const { return plugin_is_64(plugin_); }
  bool ida7() const { return plugin_is_ida7(plugin_); }

  // A listing: "bits 32" or "bits 64" by the plug-in's width, then body.
  void listing(const std::string& body);
  // The rule file Glimra.kvt in the plug-in directory.
  void rules(const std::string& text);
  void no_rules();

  // Runs glimra-host with these extra options and run codes.
  HostResult run(const std::vector<std::string>& options, const std::vector<std::string>& codes);
  // Output of the run without the banner (checked to come first).
  std::string output(const std::vector<std::string>& options, const std::vector<std::string>& codes);
  std::string banner();

  // An address as this plug-in prints it: "%#08x" or "%#llx".
  std::string addr(std::uint64_t address) const;

  std::string listing_path() const { return dir_.file("db.lst"); }
  std::string plugins_dir() const { return dir_.file("plugins"); }
  const TempDir& dir() const { return dir_; }

 private:
  std::string plugin_;
  TempDir dir_;
};

}  // namespace glimra_test
