/*
 * Numbers functions in the order their first hit is written, and writes hits as runs that refer to
 * those numbers. write_hits adds functions to the table as it meets them, so write_table gives the
 * full list only after the last write_hits call.
 */
#include "host/scan/function_table.h"

namespace glimra_host::scan {

std::optional<std::size_t> FunctionTable::index_of(std::uint64_t address) {
  const Function* function = function_holding(db_, address);
  if (function == nullptr) return std::nullopt;
  // A known function keeps its number; a new one takes the table's size, so index_ always matches
  // positions in table_.
  auto [at, added] = index_.try_emplace(function, table_.size());
  if (added) table_.push_back(function);
  return at->second;
}

void FunctionTable::write_hits(JsonWriter& out, const std::vector<std::uint64_t>& addresses) {
  out.begin_array();
  bool open = false;
  std::optional<std::size_t> current;
  for (auto address : addresses) {
    const std::optional<std::size_t> function = index_of(address);
    // Addresses in functions 0, 0, none, 0 give runs 0, null, 0. The open flag is needed because
    // current is also empty before the first run.
    if (!open || function != current) {
      if (open) {
        out.end_array();
        out.end_array();
      }
      out.begin_array();
      if (function) out.number(*function);
      else out.null();
      out.begin_array();
      open = true;
      current = function;
    }
    out.hex(address);
  }
  if (open) {
    out.end_array();
    out.end_array();
  }
  out.end_array();
}

void FunctionTable::write_table(JsonWriter& out) const {
  out.begin_array();
  for (const Function* function : table_) {
    out.begin_object();
    out.key("name");
    out.string(function->name);
    out.key("start");
    out.hex(function->start);
    out.key("end");
    out.hex(function->end);
    out.end_object();
  }
  out.end_array();
}

}  // namespace glimra_host::scan
