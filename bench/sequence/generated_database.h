// Generated databases for the sequence and tools benchmarks: items 4 bytes
// apart, every 16th a data item, mnemonics drawn with a skewed frequency from
// a vocabulary of 40 so that patterns of common mnemonics match now and then.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/database.h"

namespace glimra_bench {

constexpr std::uint64_t database_base = 0x100000;

inline std::string mnemonic_name(int i) { return "m" + std::to_string(i); }

inline const glimra_host::Database& generated_database(std::size_t items) {
  static std::map<std::size_t, glimra_host::Database> cache;
  auto found = cache.find(items);
  if (found != cache.end()) return found->second;
  glimra_host::Database& db = cache[items];
  glimra_host::DatabaseBuilder builder(db);
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) names.push_back(mnemonic_name(i));
  std::uint64_t state = 12345;
  for (std::size_t i = 0; i < items; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    const std::uint64_t at = database_base + 4 * static_cast<std::uint64_t>(i);
    if (i % 16 == 15) {
      builder.add_data(at, 4, "dd");
    } else {
      // The smaller of two draws: m0 is the most frequent (about 5 %).
      const std::uint64_t a = (state >> 33) % 40;
      const std::uint64_t b = (state >> 45) % 40;
      builder.add_code(at, 4, names[a < b ? a : b], {});
    }
  }
  db.bits = 64;
  db.low = database_base;
  db.end = database_base + 4 * static_cast<std::uint64_t>(items);
  return db;
}

}  // namespace glimra_bench
