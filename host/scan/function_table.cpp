#include "host/scan/function_table.h"

#include <utility>

namespace glimra_host::scan {

Json FunctionTable::function_of(std::uint64_t address) {
  const Function* function = function_holding(db_, address);
  if (function == nullptr) return nullptr;
  auto [at, added] = index_.try_emplace(function, index_.size());
  if (added)
    table_.push_back({{"name", function->name},
                      {"start", hex_address(function->start)},
                      {"end", hex_address(function->end)}});
  return at->second;
}

Json FunctionTable::hits(const std::vector<std::uint64_t>& addresses) {
  Json runs = Json::array();
  for (auto address : addresses) {
    Json function = function_of(address);
    if (runs.empty() || runs.back()[0] != function)
      runs.push_back(Json::array({std::move(function), Json::array()}));
    runs.back()[1].push_back(hex_address(address));
  }
  return runs;
}

}  // namespace glimra_host::scan
