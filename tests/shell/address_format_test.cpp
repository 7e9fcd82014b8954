// Addresses print exactly as the library's printf format would: "%#08x" of
// the low 32 bits in 32-bit-address libraries, "%#llx" in 64-bit ones, for
// zero, every digit count and the extremes. A list kept in blocks prints as
// the same addresses in an array do.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "host/kernel/kernel.h"
#include "shell/host_binding/address_format.h"
#include "shell/host_binding/address_list.h"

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

// Lengths around the line breaks (every eight) and the blocks' edges (64,
// then as long as the list so far).
TEST(AddressFormat, AListInBlocksPrintsAsAnArray) {
  glimra_host::open_session(glimra_host::Database{}, ea64 ? 64 : 32, ida7 ? 7 : 6);
  glimra_host::Session& session = glimra_host::host_session();
  std::mt19937_64 rng(5);
  for (std::size_t n : {0u, 1u, 7u, 8u, 9u, 63u, 64u, 65u, 128u, 129u, 300000u}) {
    std::vector<std::uint64_t> array;
    AddressList list;
    for (std::size_t i = 0; i < n; ++i) {
      array.push_back(rng() >> 20);
      list.push_back(array.back());
    }
    EXPECT_EQ(list.size(), n);
    EXPECT_EQ(list.empty(), n == 0);
    std::vector<std::uint64_t> seen;
    list.for_each([&](std::uint64_t address) { seen.push_back(address); });
    EXPECT_EQ(seen, array) << n;

    session.output_text.clear();
    print_address_list(array);
    const std::string from_array = session.output_text;
    session.output_text.clear();
    print_address_list(list);
    EXPECT_EQ(session.output_text, from_array) << n;
  }
}

}  // namespace
}  // namespace glimra
