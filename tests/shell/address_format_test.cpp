// Addresses print exactly as the library's printf format would: "%#08x" of
// the low 32 bits in 32-bit-address libraries, "%#llx" in 64-bit ones, for
// zero, every digit count and the extremes.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "shell/host_binding/address_format.h"

namespace glimra {
namespace {

std::string printed(std::uint64_t address) {
  char text[32];
  if constexpr (ea64) {
    std::snprintf(text, sizeof text, "%#llx", static_cast<unsigned long long>(address));
  } else {
    std::snprintf(text, sizeof text, "%#08x", static_cast<unsigned int>(address));
  }
  return text;
}

TEST(AddressFormat, AgreesWithPrintf) {
  std::vector<std::uint64_t> addresses = {0, ~std::uint64_t{0}, 0x100000000, 0x1FFFFFFFF};
  for (int digits = 1; digits <= 16; ++digits) {
    const std::uint64_t low = std::uint64_t{1} << (4 * (digits - 1));
    addresses.push_back(low);
    addresses.push_back(low * 16 - 1);  // all f, wrapping to the maximum at 16 digits
  }
  std::mt19937_64 rng(3);
  for (int i = 0; i < 2000; ++i) addresses.push_back(rng() >> (rng() % 64));
  for (std::uint64_t address : addresses) {
    char text[24];
    const std::size_t length = format_address(address, text);
    EXPECT_EQ(std::string(text, length), printed(address)) << std::hex << address;
  }
}

}  // namespace
}  // namespace glimra
