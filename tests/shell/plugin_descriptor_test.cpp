// Each plug-in library exports PLUGIN, and nothing else, with the field
// values of its interface level.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "sdk/plugin_descriptor.h"
#include "tests/support/run_host.h"

namespace glimra_test {
namespace {

TEST(PluginDescriptor, FieldValuesOfEachLevel) {
  for (const std::string& name : plugin_names()) {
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

}  // namespace
}  // namespace glimra_test
