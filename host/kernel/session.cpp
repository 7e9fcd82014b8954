// The one session of a kernel library (or of a test program that links the
// kernel for one address width and interface level).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string_view>
#include <utility>

#include "host/kernel/kernel.h"
#include "sdk/host_entry_points.h"

namespace glimra_host {

Session the_host_session;

// Resets the session field by field, and everything derived from the database is computed after
// the move, from s.db, because db no longer holds the contents.
void open_session(Database db, unsigned plugin_bits, int interface_level) {
  Session& s = the_host_session;
  s.db = std::move(db);
  s.plugin_bits = plugin_bits;
  s.interface_level = interface_level;
  s.cursor = s.db.entry.value_or(s.db.low);
  s.selection.reset();
  s.output_text.clear();
  s.calls = HostCallCounts{};
  s.short_texts.assign(s.db.texts.size(), ShortText{});
  for (std::size_t i = 0; i < s.db.texts.size(); ++i) {
    const std::string_view text = c_text(s.db.texts[i]);
    ShortText& short_text = s.short_texts[i];
    // A text longer than max_size keeps the default ShortText assigned above, and the index still
    // matches db.texts.
    if (text.size() > ShortText::max_size) continue;
    std::copy(text.begin(), text.end(), short_text.bytes);
    short_text.size = static_cast<std::uint8_t>(text.size());
  }
  s.item_hint = 0;
  s.operands_item.reset();
  s.operands.clear();
  s.function32 = {};
  s.function64 = {};
  inf.min_ea = s.db.low;
  inf.max_ea = s.db.end;
}

void end_in_host_call() noexcept {
  bool out_of_memory = false;
  const char* what = nullptr;
  try {
    // Rethrows the exception being handled in order to sort it by type, so this function must be
    // called from inside a catch block; without a current exception the program would terminate
    // here.
    throw;
  } catch (const std::bad_alloc&) {
    out_of_memory = true;
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  if (HostCallFailure report = host_session().host_call_failed) report(out_of_memory, what);
  const char* line =
      out_of_memory ? "glimra-host: out of memory in a host call\n" : "glimra-host: a host call failed\n";
  std::fputs(line, stderr);
  std::fflush(stderr);
  // Leaves at once, without running destructors or exit handlers.
  std::_Exit(2);
}

}  // namespace glimra_host
