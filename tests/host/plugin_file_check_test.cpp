// A plug-in path is checked for what the file is before its name is read
// for a width or a level: each kind of wrong file gets its own message.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "host/program/library_header.h"
#include "host/program/plugin_file_check.h"
#include "tests/support/temp_dir.h"

namespace {

using glimra_host::check_plugin_file;

// A PE file: the DOS header pointing to a PE header at HEADER_AT, of this
// COFF machine and characteristics, the file SIZE bytes long.
std::string pe_file(std::uint32_t header_at, std::uint16_t machine, std::uint16_t characteristics,
                    std::size_t size) {
  std::string bytes(size, '\0');
  auto put = [&](std::size_t at, std::uint32_t value, int count) {
    for (int i = 0; i < count && at + i < size; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
  };
  put(0, 'M' | 'Z' << 8, 2);
  put(0x3c, header_at, 4);
  put(header_at, 'P' | 'E' << 8, 4);
  put(header_at + 4, machine, 2);
  put(header_at + 22, characteristics, 2);
  return bytes;
}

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

// The Windows host's judgment of a PE file, on any platform.
TEST(PluginFileCheck, TellsAWindowsDllFromWhatItIsNot) {
  glimra_test::TempDir dir;
  constexpr std::uint16_t amd64 = 0x8664, dll = 0x2022, program = 0x0022;
  const struct {
    const char* name;
    std::string bytes;
    const char* says;  // "": an x86-64 DLL
  } cases[] = {
      {"dll", pe_file(0x80, amd64, dll, 0x200), ""},
      // A long DOS stub: the PE header beyond the first page of the file.
      {"far_header", pe_file(0x2000, amd64, dll, 0x2400), ""},
      {"cut_short", pe_file(0x2000, amd64, dll, 0x1000),
       "it is cut short, or an MS-DOS program: its PE header would start at byte 8192, past its end"},
      {"header_at_the_end", pe_file(0x1000, amd64, dll, 0x1010), "past its end"},
      {"text", "MZ but nothing more", "it is not a Windows DLL"},
      {"dos", pe_file(0x80, amd64, dll, 0x200).replace(0x80, 2, "NE"),
       "it is an MS-DOS program, not a Windows DLL"},
      {"program", pe_file(0x80, amd64, program, 0x200), "it is a Windows program, not a DLL"},
      {"arm64", pe_file(0x3000, 0xaa64, dll, 0x3100), "it is a DLL for ARM64, not for this x86-64 host"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::FILE* file = std::fopen(dir.write(c.name, c.bytes).c_str(), "rb");
    ASSERT_NE(file, nullptr);
    const std::string problem = glimra_host::pe_library_problem(file, amd64);
    std::fclose(file);
    if (*c.says == '\0') EXPECT_EQ(problem, "");
    else EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
  }
}

}  // namespace
