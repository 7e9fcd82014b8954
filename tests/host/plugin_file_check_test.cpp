// A plug-in path is checked for what the file is before its name is read
// for a width or a level: each kind of wrong file gets its own message.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "host/program/plugin_file_check.h"
#include "tests/support/temp_dir.h"

namespace {

using glimra_host::check_plugin_file;

TEST(PluginFileCheck, TellsWhatAFileIsInsteadOfAPlugin) {
  glimra_test::TempDir dir;
  dir.write("text.so", "not a library\n");
  dir.write("short.so",
            "\x7f"
            "ELF");
  // An ELF relocatable object of this machine: type 1.
  std::string object(64, '\0');
  object.replace(0, 4,
                 "\x7f"
                 "ELF");
  object[4] = 2;
  object[5] = 1;
  object[16] = 1;
  object[18] = 62;
  dir.write("object64.so", object);
  const struct {
    std::string path;
    const char* says;
  } cases[] = {
      {dir.file("missing64.so"), "cannot load the plug-in: No such file or directory"},
      {dir.path(), "cannot load the plug-in: it is a directory"},
      {dir.file("text.so"), "cannot load the plug-in: it is not a shared library (no ELF header)"},
      {dir.file("short.so"), "cannot load the plug-in: it is not a shared library (no ELF header)"},
      {dir.file("object64.so"), "it is an ELF object file, not a shared library"},
      {"/dev/null", "cannot load the plug-in: it is not a regular file"},
      {"/usr/aarch64-linux-gnu/lib/libc.so.6",
       "it is a shared library for AArch64 (64-bit), not for this x86-64 host"},
      {"/usr/i686-linux-gnu/lib/libc.so.6",
       "it is a shared library for 32-bit x86 (32-bit), not for this x86-64 host"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    if (c.path.rfind("/usr/", 0) == 0 && access(c.path.c_str(), R_OK) != 0)
      continue;  // cross libc not installed
    std::string error;
    EXPECT_FALSE(check_plugin_file(c.path, error));
    EXPECT_EQ(error.rfind(c.path + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

TEST(PluginFileCheck, TakesTheBuiltPlugins) {
  for (const char* name : {"Glimra.so", "Glimra64.so", "Glimra.plx", "Glimra.plx64"}) {
    std::string error;
    EXPECT_TRUE(check_plugin_file(std::string(GLIMRA_PLUGIN_DIR) + "/" + name, error)) << error;
  }
}

}  // namespace
