// The functions that hold a file's hits, each once: a hit names its function
// by its index in this table rather than repeating the name at every hit.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "host/kernel/database.h"
#include "host/scan/json_writer.h"

namespace glimra_host::scan {

class FunctionTable {
 public:
  explicit FunctionTable(const Database& db) : db_(db) {}

  // Writes the addresses in their order, cut into runs of neighbours in the
  // same function, each run [FUNCTION, [ADDRESS, ...]]: FUNCTION the index
  // of the function that holds them (null for none), so that a function
  // costs its index once per run instead of a key at every hit.
  void write_hits(JsonWriter& out, const std::vector<std::uint64_t>& addresses);

  // Writes the table: {"name", "start", "end"} per function, in the order of
  // their first hit.
  void write_table(JsonWriter& out) const;

 private:
  std::optional<std::size_t> index_of(std::uint64_t address);

  const Database& db_;
  std::unordered_map<const Function*, std::size_t> index_;
  std::vector<const Function*> table_;
};

}  // namespace glimra_host::scan
