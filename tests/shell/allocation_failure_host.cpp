// A host program written for the every-allocation test, and nothing more: it
// installs no new-handler, terminate handler or signal handler, so that the
// plug-in is seen to rely on none. It loads an allocation probe build of the
// plug-in (counting_allocator.cpp) and runs one run code once normally, then
// again with its first, second, ... allocation failing until a run
// completes without a failure. Between the runs every item's colour is put
// back as it was before the first.
//
//   allocation_failure_host KERNEL PLUGIN DATABASE PLUGINS_DIR CURSOR START END CODE
//
// At each step: the run returns; its output is the normal run's output, or a
// prefix of it followed by the one message of a stopped command; each item's
// colour is its colour before the run or one the normal run gave it; every
// allocation made was freed. The start operation is stepped the same way.
// Prints "allocations N" (those of the normal run) and exits 0, or names
// each step that broke a rule on standard error and exits 1.
#include <dlfcn.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "host/kernel/database_handle.h"
#include "host/listing/listing_reader.h"
#include "host/program/kernel_loader.h"
#include "host/program/plugin_loader.h"
#include "tests/shell/allocation_probe.h"

namespace {

using glimra_host::Database;

int failures = 0;

void fail(const char* what, std::uint64_t step, const std::string& detail) {
  if (++failures > 20) return;  // the first ones tell the story
  std::fprintf(stderr, "step %" PRIu64 ": %s%s%s\n", step, what, detail.empty() ? "" : ": ", detail.c_str());
}

std::string shown(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += "\\n";
    else out += c;
  }
  return out.size() > 300 ? out.substr(out.size() - 300) : out;
}

std::vector<std::uint32_t> colours_of(const Database& db) {
  std::vector<std::uint32_t> colours;
  for (const auto& item : db.items) colours.push_back(item.colour);
  return colours;
}

void put_colours(Database& db, const std::vector<std::uint32_t>& colours) {
  for (std::size_t i = 0; i < colours.size(); ++i) db.items[i].colour = colours[i];
}

// The colours the normal run gave each item, seen at each of its allocations.
const Database* watched = nullptr;
std::vector<std::set<std::uint32_t>>* seen = nullptr;
void note_colours(std::uint64_t) {
  for (std::size_t i = 0; i < watched->items.size(); ++i) (*seen)[i].insert(watched->items[i].colour);
}

void append_output(void* context, const char* bytes, std::size_t size) {
  static_cast<std::string*>(context)->append(bytes, size);
}

// out is the whole output, or a prefix of whole followed by message.
bool prefix_then(const std::string& out, const std::string& whole, const std::string& message) {
  if (out == whole) return true;
  if (out.size() < message.size() || out.compare(out.size() - message.size(), message.size(), message) != 0)
    return false;
  return whole.compare(0, out.size() - message.size(), out, 0, out.size() - message.size()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 9) {
    std::fprintf(stderr, "usage: %s KERNEL PLUGIN DATABASE PLUGINS_DIR CURSOR START END CODE\n", argv[0]);
    return 2;
  }
  const std::string kernel_path = argv[1], plugin_path = argv[2];
  const std::uint64_t cursor = std::strtoull(argv[5], nullptr, 0);
  const std::uint64_t start = std::strtoull(argv[6], nullptr, 0);
  const std::uint64_t end = std::strtoull(argv[7], nullptr, 0);
  const long long code = std::strtoll(argv[8], nullptr, 10);

  std::string error;
  glimra_host::Database db;
  if (!glimra_host::load_listing_file(argv[3], db, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  const int level = glimra_host::plugin_level(plugin_path);
  glimra_host::LoadedKernel kernel;
  glimra_host::LoadedPlugin plugin;
  if (!glimra_host::load_kernel(kernel_path, level, db.bits, kernel, error) ||
      !glimra_host::load_plugin(plugin_path, plugin, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  auto* probe = static_cast<AllocationProbe*>(dlsym(plugin.handle, "glimra_allocation_probe"));
  if (probe == nullptr) {
    std::fprintf(stderr, "%s: no glimra_allocation_probe\n", plugin_path.c_str());
    return 2;
  }
  // The kernel's session, opened through the seam as glimra-host opens it,
  // with no failure hook of the host's: a host call that fails ends the
  // process from inside the kernel.
  std::string out;
  glimra_session_setup setup{};
  setup.plugins_dir = argv[4];
  setup.host_dir = "";
  setup.has_cursor = 1;
  setup.cursor = cursor;
  setup.has_selection = 1;
  setup.selection_start = start;
  setup.selection_end = end;
  setup.output = glimra_output{&out, &append_output};
  Database& session =
      glimra_host::database_behind(kernel.open_session(glimra_host::database_handle(db), &setup));
  const plugin_t& descriptor = *plugin.descriptor;

  // The start operation: the banner, or a prefix of it, and always 1.
  probe->fail_at = 0;
  if (descriptor.init() != PLUGIN_OK) fail("the start operation did not accept the database", 0, "");
  const std::string banner = out;
  for (std::uint64_t k = 1, made = probe->made; k <= made; ++k) {
    out.clear();
    probe->fail_at = k;
    if (descriptor.init() != PLUGIN_OK) fail("the start operation did not accept the database", k, "");
    if (banner.compare(0, out.size(), out) != 0)
      fail("the banner is no prefix of the normal one", k, shown(out));
    if (probe->balance != 0) fail("the start operation kept memory", k, std::to_string(probe->balance));
  }

  auto run = [&] {
    out.clear();
    if (plugin.interface_level == 7) descriptor.run.run7(static_cast<std::size_t>(code));
    else descriptor.run.run6(static_cast<int>(code));
  };

  const std::vector<std::uint32_t> before = colours_of(session);
  std::vector<std::set<std::uint32_t>> allowed(before.size());
  for (std::size_t i = 0; i < before.size(); ++i) allowed[i].insert(before[i]);
  watched = &session;
  seen = &allowed;
  probe->fail_at = 0;
  probe->on_allocation = note_colours;
  run();
  probe->on_allocation = nullptr;
  const std::string normal = out;
  const std::uint64_t made = probe->made;
  for (std::size_t i = 0; i < before.size(); ++i) allowed[i].insert(session.items[i].colour);
  if (probe->balance != 0) fail("the normal run kept memory", 0, std::to_string(probe->balance));

  char message[128];
  std::snprintf(message, sizeof message, "+ Glimra - run code %lld stopped: out of memory.\n\n",
                plugin.interface_level == 7 ? static_cast<long long>(static_cast<std::size_t>(code)) : code);
  for (std::uint64_t k = 1; k <= made + 1; ++k) {
    put_colours(session, before);
    probe->fail_at = k;
    run();
    if (k <= made && !probe->failed) fail("the allocation to fail was not reached", k, "");
    if (k > made && (probe->failed || out != normal)) fail("a run with no failure differs", k, shown(out));
    if (!prefix_then(out, normal, message)) fail("the output is not a prefix and the message", k, shown(out));
    if (probe->balance != 0) fail("the run kept memory", k, std::to_string(probe->balance));
    for (std::size_t i = 0; i < before.size(); ++i) {
      if (allowed[i].count(session.items[i].colour) == 0) {
        char detail[96];
        std::snprintf(detail, sizeof detail, "item 0x%" PRIx64 " has 0x%06" PRIx32, session.items[i].start,
                      session.items[i].colour);
        fail("a colour the normal run never gave", k, detail);
      }
    }
  }

  descriptor.term();
  glimra_host::unload_plugin(plugin);
  std::printf("allocations %" PRIu64 "\n", made);
  return failures == 0 ? 0 : 1;
}
