// How symbols and unwind entries become functions that never overlap.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

#include "host/binary/binary_functions.h"

namespace {

using glimra_host::BinaryImage;
using glimra_host::Function;
using glimra_host::ImageRange;
using glimra_host::ImageSymbol;
using glimra_host::SymbolKind;
using glimra_host::UnwindFunction;

ImageSymbol function(std::uint64_t address, std::uint64_t size, std::string name, std::uint8_t rank = 0) {
  ImageSymbol s;
  s.address = address;
  s.size = size;
  s.name = std::move(name);
  s.kind = SymbolKind::Function;
  s.binding_rank = rank;
  return s;
}

struct ResolveCase {
  std::string name;
  std::vector<ImageSymbol> symbols;
  std::vector<UnwindFunction> unwind;
  std::vector<Function> expected;
};

void PrintTo(const ResolveCase& c, std::ostream* os) { *os << c.name; }

// Code at [0x1000, 0x2000), data at [0x3000, 0x3100).
std::vector<ImageRange> code_and_data() {
  std::vector<ImageRange> ranges(2);
  ranges[0].address = 0x1000;
  ranges[0].size = 0x1000;
  ranges[0].executable = true;
  ranges[1].address = 0x3000;
  ranges[1].size = 0x100;
  return ranges;
}

class Resolve : public testing::TestWithParam<ResolveCase> {};

TEST_P(Resolve, GivesDisjointNamedFunctions) {
  BinaryImage image;
  const std::vector<ImageRange> ranges = code_and_data();
  image.symbols = GetParam().symbols;
  image.unwind_functions = GetParam().unwind;
  std::vector<Function> got = glimra_host::resolve_functions(image, ranges);
  ASSERT_EQ(got.size(), GetParam().expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].start, GetParam().expected[i].start) << i;
    EXPECT_EQ(got[i].end, GetParam().expected[i].end) << i;
    EXPECT_EQ(got[i].name, GetParam().expected[i].name) << i;
  }
}

std::vector<ResolveCase> resolve_cases() {
  return {
      ResolveCase{"aliases_keep_the_global_name",
                  {function(0x1100, 0x20, "__memcpy_alias", 1), function(0x1100, 0x20, "memcpy", 0),
                   function(0x1100, 0x20, "local_copy", 2)},
                  {},
                  {{0x1100, 0x1120, "memcpy"}}},
      ResolveCase{"among_equals_fewest_underscores_then_shortest",
                  {function(0x1100, 0x20, "__copy"), function(0x1100, 0x20, "copy_fast"),
                   function(0x1100, 0x20, "copy")},
                  {},
                  {{0x1100, 0x1120, "copy"}}},
      ResolveCase{"one_start_takes_the_longest_size",
                  {function(0x1100, 0x10, "short"), function(0x1100, 0x40, "long")},
                  {},
                  {{0x1100, 0x1140, "long"}}},
      ResolveCase{"a_nested_function_cuts_the_outer_one",
                  {function(0x1100, 0x100, "outer"), function(0x1150, 0x30, "inner")},
                  {},
                  {{0x1100, 0x1150, "outer"}, {0x1150, 0x1180, "inner"}}},
      ResolveCase{"overlapping_functions_end_at_the_next_start",
                  {function(0x1100, 0x80, "first"), function(0x1140, 0xC0, "second")},
                  {},
                  {{0x1100, 0x1140, "first"}, {0x1140, 0x1200, "second"}}},
      ResolveCase{"stripped_functions_come_from_unwind_entries",
                  {},
                  {{0x1200, 0x1230}, {0x1100, 0x1180}},
                  {{0x1100, 0x1180, "sub_1100"}, {0x1200, 0x1230, "sub_1200"}}},
      ResolveCase{"unwind_entries_inside_symbols_add_nothing",
                  {function(0x1100, 0x100, "whole")},
                  {{0x1100, 0x1200}, {0x1180, 0x11A0}, {0x1300, 0x1340}},
                  {{0x1100, 0x1200, "whole"}, {0x1300, 0x1340, "sub_1300"}}},
      ResolveCase{
          "unsized_symbols_take_the_unwind_size_or_run_to_the_next_start",
          {function(0x1100, 0, "_sized_by_unwind"), function(0x1400, 0, "open_ended"),
           function(0x1800, 0, "last")},
          {{0x1100, 0x1120}},
          {{0x1100, 0x1120, "_sized_by_unwind"}, {0x1400, 0x1800, "open_ended"}, {0x1800, 0x2000, "last"}}},
      ResolveCase{"starts_outside_code_are_dropped_and_ends_clipped",
                  {function(0x3000, 0x10, "in_data"), function(0x0100, 0x10, "nowhere"),
                   function(0x1F00, 0x400, "runs_off")},
                  {{0x3010, 0x3020}},
                  {{0x1F00, 0x2000, "runs_off"}}}};
}

auto case_name = [](const testing::TestParamInfo<ResolveCase>& info) { return info.param.name; };

INSTANTIATE_TEST_SUITE_P(Cases, Resolve, testing::ValuesIn(resolve_cases()), case_name);

// Starts added to a resolved list make the list that resolving them all at
// once makes: the load adds the starts it discovers step by step.
class AddStarts : public testing::TestWithParam<ResolveCase> {};

TEST_P(AddStarts, AgreeWithResolvingAllAtOnce) {
  BinaryImage image;
  const std::vector<ImageRange> ranges = code_and_data();
  image.symbols = GetParam().symbols;
  image.unwind_functions = GetParam().unwind;
  // At, inside and between the cases' symbols and unwind entries, at the
  // code's first and last byte, in data and outside every range; some twice.
  const std::vector<std::uint64_t> later = {0x0800, 0x1000, 0x1100, 0x1110, 0x1150, 0x1150, 0x1190,
                                            0x1300, 0x1310, 0x1600, 0x1FFF, 0x3008, 0x5000};
  for (const std::vector<std::uint64_t>& first :
       {std::vector<std::uint64_t>{}, std::vector<std::uint64_t>{0x1080, 0x1150, 0x1200}}) {
    std::vector<std::uint64_t> all = first;
    all.insert(all.end(), later.begin(), later.end());
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    const std::vector<Function> expected = glimra_host::resolve_functions(image, ranges, all);
    const std::vector<Function> got = glimra_host::add_function_starts(
        image, ranges, glimra_host::resolve_functions(image, ranges, first), later);
    ASSERT_EQ(got.size(), expected.size()) << first.size() << " starts first";
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].start, expected[i].start) << i;
      EXPECT_EQ(got[i].end, expected[i].end) << i;
      EXPECT_EQ(got[i].name, expected[i].name) << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, AddStarts, testing::ValuesIn(resolve_cases()), case_name);

// A program's worth of starts, so that adding them runs in pieces on
// threads: the pieces' seams fall among symbols, unwind entries, repeated
// starts and starts outside the code, and any number of threads gives the
// list that resolving them all at once gives.
TEST(AddStartsOnThreads, AnyThreadCountAgreesWithResolvingAllAtOnce) {
  std::vector<ImageRange> ranges(2);
  ranges[0].address = 0x100000;
  ranges[0].size = ranges[0].file_size = 0x400000;
  ranges[0].executable = true;
  ranges[1].address = 0x600000;
  ranges[1].size = ranges[1].file_size = 0x1000;
  BinaryImage image;
  std::uint64_t seed = 7;
  auto next = [&seed](std::uint64_t bound) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    return (seed >> 33) % bound;
  };
  for (int i = 0; i < 3000; ++i) {
    const std::uint64_t at = ranges[0].address + next(ranges[0].size);
    image.symbols.push_back(function(at, next(3) == 0 ? 0 : 1 + next(0x400), "f" + std::to_string(i)));
  }
  for (int i = 0; i < 3000; ++i) {
    const std::uint64_t at = ranges[0].address + next(ranges[0].size);
    image.unwind_functions.push_back({at, at + 1 + next(0x200)});
  }
  std::vector<std::uint64_t> first, later;
  for (int i = 0; i < 20000; ++i) first.push_back(ranges[0].address + next(ranges[0].size));
  for (int i = 0; i < 120000; ++i) {
    const std::uint64_t kind = next(20);
    later.push_back(kind == 0   ? ranges[1].address + next(0x1000)  // data
                    : kind == 1 ? 0x10 + next(0x1000)               // outside every range
                                : ranges[0].address + next(ranges[0].size));
    if (kind == 2) later.push_back(later.back());  // twice
  }
  later.push_back(first[first.size() / 2]);  // already a start
  std::sort(first.begin(), first.end());
  first.erase(std::unique(first.begin(), first.end()), first.end());
  std::sort(later.begin(), later.end());
  std::vector<std::uint64_t> all = first;
  all.insert(all.end(), later.begin(), later.end());
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());

  const std::vector<Function> expected = glimra_host::resolve_functions(image, ranges, all);
  const std::vector<Function> resolved = glimra_host::resolve_functions(image, ranges, first);
  ASSERT_GT(expected.size(), resolved.size() + 50000);
  for (unsigned threads : {1u, 2u, 3u, 8u, 15u}) {
    const std::vector<Function> got =
        glimra_host::add_function_starts(image, ranges, resolved, later, threads);
    ASSERT_EQ(got.size(), expected.size()) << threads << " threads";
    for (std::size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i].start, expected[i].start) << threads << " threads, function " << i;
      ASSERT_EQ(got[i].end, expected[i].end) << threads << " threads, function " << i;
      ASSERT_EQ(got[i].name, expected[i].name) << threads << " threads, function " << i;
    }
  }
}

TEST(Resolve, NamesUnnamedFunctionsByAddress) {
  for (auto [address, name] :
       std::vector<std::pair<std::uint64_t, std::string>>{{0, "sub_0"},
                                                          {0x401000, "sub_401000"},
                                                          {0xABCDEF, "sub_ABCDEF"},
                                                          {~std::uint64_t{0}, "sub_FFFFFFFFFFFFFFFF"}})
    EXPECT_EQ(glimra_host::default_function_name(address), name);
}

TEST(Resolve, RawImagesHaveNoFunctions) {
  BinaryImage image;
  image.raw = true;
  std::vector<ImageRange> ranges(1);
  ranges[0].address = 0x1000;
  ranges[0].size = 0x100;
  ranges[0].executable = true;
  image.symbols = {function(0x1000, 0x10, "f")};
  EXPECT_TRUE(glimra_host::resolve_functions(image, ranges).empty());
}

}  // namespace
