// Generated databases for the benchmarks: items 4 bytes apart, every 16th a
// data item, mnemonics m0, m1, ... drawn from a vocabulary, either with a
// skewed frequency (the smaller of two draws: m0 is the most frequent, so
// patterns of common mnemonics match now and then) or uniformly.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "host/kernel/database.h"

namespace glimra_bench {

constexpr std::uint64_t database_base = 0x100000;

inline std::string mnemonic_name(int i) { return "m" + std::to_string(i); }

inline const glimra_host::Database& generated_database(std::size_t items, int vocabulary = 40,
                                                       bool skewed = true) {
  static std::map<std::tuple<std::size_t, int, bool>, glimra_host::Database> cache;
  const auto key = std::make_tuple(items, vocabulary, skewed);
  auto found = cache.find(key);
  if (found != cache.end()) return found->second;
  glimra_host::Database& db = cache[key];
  glimra_host::DatabaseBuilder builder(db);
  std::vector<std::string> names;
  for (int i = 0; i < vocabulary; ++i) names.push_back(mnemonic_name(i));
  const auto size = static_cast<std::uint64_t>(vocabulary);
  std::uint64_t state = 12345;
  for (std::size_t i = 0; i < items; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    const std::uint64_t at = database_base + 4 * static_cast<std::uint64_t>(i);
    if (i % 16 == 15) {
      builder.add_data(at, 4, "dd");
    } else {
      const std::uint64_t a = (state >> 33) % size;
      const std::uint64_t b = (state >> 45) % size;
      builder.add_code(at, 4, names[skewed && b < a ? b : a], {});
    }
  }
  db.bits = 64;
  db.low = database_base;
  db.end = database_base + 4 * static_cast<std::uint64_t>(items);
  return db;
}

}  // namespace glimra_bench
