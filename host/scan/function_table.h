// The functions that hold a file's hits, each once: a hit names its function
// by its index in this table rather than repeating the name at every hit.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "host/kernel/database.h"
#include "host/scan/result_json.h"

namespace glimra_host::scan {

class FunctionTable {
 public:
  explicit FunctionTable(const Database& db) : db_(db) {}

  // The addresses in their order, cut into runs of neighbours in the same
  // function, each run [FUNCTION, [ADDRESS, ...]]: FUNCTION the index of the
  // function that holds them (null for none), so that a function costs its
  // index once per run instead of a key at every hit.
  Json hits(const std::vector<std::uint64_t>& addresses);

  // The table: {"name", "start", "end"} per function, in the order of
  // their first hit.
  Json take() { return std::move(table_); }

 private:
  Json function_of(std::uint64_t address);

  const Database& db_;
  std::unordered_map<const Function*, std::size_t> index_;
  Json table_ = Json::array();
};

}  // namespace glimra_host::scan
