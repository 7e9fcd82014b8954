// The kernel library's side of the seam (sdk/kernel_seam.h): what it
// serves, and the session that glimra-host opens on a database.
#include "sdk/kernel_seam.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/kernel/database_handle.h"
#include "host/kernel/kernel.h"
#include "sdk/host_entry_points.h"

int glimra_kernel_level(void) { return GLIMRA_IDA_LEVEL; }

unsigned glimra_kernel_address_bits(void) { return GLIMRA_EA64 ? 64 : 32; }

glimra_database* glimra_kernel_open_session(glimra_database* db, const glimra_session_setup* setup) {
  using namespace glimra_host;
  // The database is moved into the session, so from here on the caller uses the handle returned at
  // the end, which is made from session.db.
  open_session(std::move(database_behind(db)), glimra_kernel_address_bits(), GLIMRA_IDA_LEVEL);
  Session& session = host_session();
  session.plugins_dir = setup->plugins_dir;
  session.host_dir = setup->host_dir;
  // open_session has already put the cursor at the entry or the low address and cleared the
  // selection, so a setup without these values keeps those defaults.
  if (setup->has_cursor) session.cursor = setup->cursor;
  if (setup->has_selection) session.selection = SelectedRange{setup->selection_start, setup->selection_end};
  session.output = nullptr;
  // The closure copies the callback structure, so setup itself may go away after this call, but
  // whatever context points to must last as long as the session writes output.
  if (const glimra_output output = setup->output; output.write != nullptr) {
    session.output = [output](std::string_view text) {
      output.write(output.context, text.data(), text.size());
    };
  }
  if (const glimra_operand_source source = setup->operands; source.operands != nullptr) {
    session.db.lazy_operands = [source](std::uint64_t start, std::uint64_t size,
                                        std::vector<std::string>& out) {
      const glimra_text* texts = nullptr;
      const std::size_t count = source.operands(source.context, start, size, &texts);
      // With a count of 0 the loop never reads texts, which may then still be null.
      out.resize(count);
      for (std::size_t i = 0; i < count; ++i) out[i].assign(texts[i].bytes, texts[i].size);
    };
  }
  session.host_call_failed = setup->host_call_failed;
  return database_handle(session.db);
}

void glimra_kernel_set_view(uint64_t cursor, int has_selection, uint64_t selection_start,
                            uint64_t selection_end) {
  using namespace glimra_host;
  Session& session = host_session();
  session.cursor = cursor;
  // Cleared first, so that a view without a selection drops the one set before.
  session.selection.reset();
  if (has_selection) session.selection = SelectedRange{selection_start, selection_end};
}
