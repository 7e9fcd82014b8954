// Each plug-in library exports PLUGIN, and nothing else, with the field
// values of its interface level.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "sdk/plugin_descriptor.h"
#include "tests/support/run_host.h"

namespace glimra_test {
namespace {

TEST(PluginDescriptor, FieldValuesOfEachLevel) {
  for (const std::string& name : plugin_names()) {
    // The kernel library first, as glimra-host loads it: the plug-in names it
    // as a needed library.
    void* kernel = dlopen(kernel_path(name).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(kernel, nullptr) << name << ": " << dlerror();
    void* library = dlopen(plugin_path(name).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << name << ": " << dlerror();
    const auto* plugin = static_cast<const plugin_t*>(dlsym(library, "PLUGIN"));
    ASSERT_NE(plugin, nullptr) << name;
    EXPECT_EQ(plugin->version, plugin_is_ida7(name) ? 700 : 76) << name;
    EXPECT_EQ(plugin->flags, 0) << name;
    EXPECT_NE(plugin->init, nullptr) << name;
    EXPECT_NE(plugin->term, nullptr) << name;
    EXPECT_NE(reinterpret_cast<const void*>(plugin->run.run7), nullptr) << name;
    EXPECT_STREQ(plugin->comment, "Glimra ") << name;
    EXPECT_STREQ(plugin->help, "") << name;
    EXPECT_STREQ(plugin->wanted_name, "Glimra: Prismal") << name;
    EXPECT_STREQ(plugin->wanted_hotkey, "Ctrl+H") << name;
    dlclose(library);
    dlclose(kernel);
  }
}

TEST(PluginDescriptor, OnlyPluginIsExported) {
  for (const std::string& name : plugin_names()) {
    HostResult nm = run_program("/usr/bin/nm", {"-D", "--defined-only", plugin_path(name)});
    ASSERT_EQ(nm.status, 0) << nm.err;
    std::istringstream lines(nm.out);
    std::string line;
    std::string exported;
    while (std::getline(lines, line)) {
      const std::size_t blank = line.rfind(' ');
      exported += line.substr(blank + 1) + "\n";
    }
    EXPECT_EQ(exported, "PLUGIN\n") << name;
  }
}

// Each library names its kernel as a needed library and takes from it the
// host entry points of its level and nothing else; everything else it
// imports is versioned (the C and C++ runtimes).
TEST(PluginDescriptor, ImportsOnlyItsLevelsEntryPointsFromItsKernel) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's runtime adds its own unversioned imports (its checks,
  // and operator new and delete, which it replaces).
  GTEST_SKIP() << "the sanitizer build imports the sanitizer's runtime";
#endif
  const std::set<std::string> ida7 = {
      "callui",          "inf",           "idadir",         "get_func",       "next_head",
      "prev_head",       "get_flags_ex",  "get_item_color", "set_item_color", "del_item_color",
      "print_insn_mnem", "print_operand", "tag_remove",     "decode_insn",    "qfree"};
  const std::set<std::string> ida6 = {
      "callui",         "inf",       "cmd",          "idadir",         "get_func",
      "next_head",      "prev_head", "get_flags_ex", "get_item_color", "set_item_color",
      "del_item_color", "ua_mnem",   "ua_outop2",    "tag_remove",     "decode_insn"};
  for (const std::string& name : plugin_names()) {
    HostResult needed = run_program("/usr/bin/readelf", {"-d", plugin_path(name)});
    ASSERT_EQ(needed.status, 0) << needed.err;
    const std::string kernel = plugin_is_64(name) ? "[libida64.so]" : "[libida.so]";
    EXPECT_NE(needed.out.find("(NEEDED)             Shared library: " + kernel), std::string::npos)
        << name << "\n"
        << needed.out;

    HostResult nm = run_program("/usr/bin/nm", {"-D", "--undefined-only", plugin_path(name)});
    ASSERT_EQ(nm.status, 0) << nm.err;
    std::istringstream lines(nm.out);
    std::set<std::string> unversioned;
    for (std::string kind, symbol; lines >> kind >> symbol;) {
      if (kind == "U" && symbol.find('@') == std::string::npos) unversioned.insert(symbol);
    }
    EXPECT_EQ(unversioned, plugin_is_ida7(name) ? ida7 : ida6) << name;
  }
}

// The plug-in runs inside the host's process: it sets none of the process's
// handlers (for memory that runs out, for an exception nobody catches, for
// signals), and so it neither imports the calls that set them.
TEST(PluginDescriptor, InstallsNoProcessWideHandler) {
  const std::set<std::string> setters = {"_ZSt15set_new_handlerPFvvE",
                                         "_ZSt13set_terminatePFvvE",
                                         "_ZSt14set_unexpectedPFvvE",
                                         "signal",
                                         "sigaction",
                                         "bsd_signal",
                                         "sigset",
                                         "__sysv_signal"};
  for (const std::string& name : plugin_names()) {
    HostResult nm = run_program("/usr/bin/nm", {"-D", "--undefined-only", plugin_path(name)});
    ASSERT_EQ(nm.status, 0) << nm.err;
    std::istringstream lines(nm.out);
    for (std::string kind, symbol; lines >> kind >> symbol;) {
      EXPECT_EQ(setters.count(symbol.substr(0, symbol.find('@'))), 0u) << name << " imports " << symbol;
    }
  }
}

}  // namespace
}  // namespace glimra_test
