#include "host/binary/binary_functions.h"

#include <algorithm>
#include <cstring>

#include "host/binary/binary_huge_pages.h"
#include "host/binary/parallel_runs.h"

namespace glimra_host {
namespace {

std::size_t leading_underscores(const std::string& name) {
  std::size_t n = 0;
  while (n < name.size() && name[n] == '_') ++n;
  return n;
}

// True when symbol a's name is preferred over b's for one range.
bool better_name(const ImageSymbol& a, const ImageSymbol& b) {
  if (a.name.empty() != b.name.empty()) return !a.name.empty();
  if (a.binding_rank != b.binding_rank) return a.binding_rank < b.binding_rank;
  std::size_t ua = leading_underscores(a.name), ub = leading_underscores(b.name);
  if (ua != ub) return ua < ub;
  if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
  return a.name < b.name;
}

struct Candidate {
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // == start while unknown
  const ImageSymbol* name = nullptr;
};

}  // namespace

std::string default_function_name(std::uint64_t address) {
  // By hand rather than by printf: a large program names hundreds of
  // thousands of functions so.
  char text[4 + 16];
  char* end = text + sizeof text;
  char* at = end;
  do {
    *--at = "0123456789ABCDEF"[address & 15];
    address >>= 4;
  } while (address != 0);
  std::memcpy(at -= 4, "sub_", 4);
  return std::string(at, end);
}

std::vector<UnwindFunction> known_extents(const BinaryImage& image, const std::vector<ImageRange>& ranges) {
  std::vector<UnwindFunction> extents;
  for (const ImageSymbol& symbol : image.symbols) {
    if (symbol.kind != SymbolKind::Function || symbol.size == 0 ||
        executable_range_at(ranges, symbol.address) == nullptr)
      continue;
    std::uint64_t end = symbol.address + symbol.size;
    extents.push_back({symbol.address, end < symbol.address ? ~std::uint64_t{0} : end});
  }
  for (const UnwindFunction& unwind : image.unwind_functions)
    if (unwind.end > unwind.start && executable_range_at(ranges, unwind.start) != nullptr)
      extents.push_back(unwind);
  std::sort(extents.begin(), extents.end(), [](const UnwindFunction& a, const UnwindFunction& b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });
  return extents;
}

std::vector<Function> resolve_functions(const BinaryImage& image, const std::vector<ImageRange>& ranges,
                                        const std::vector<std::uint64_t>& discovered) {
  if (image.raw) return {};

  // The function symbols in executable ranges, by start (in table order at
  // one start), and at each start the preferred name and the furthest end
  // of a sized one. Sorted vectors rather than maps: a large library has a
  // hundred thousand starts, and the sweep waits for this.
  std::vector<const ImageSymbol*> symbols;
  for (const ImageSymbol& symbol : image.symbols) {
    if (symbol.kind == SymbolKind::Function && executable_range_at(ranges, symbol.address) != nullptr)
      symbols.push_back(&symbol);
  }
  std::stable_sort(symbols.begin(), symbols.end(),
                   [](const ImageSymbol* a, const ImageSymbol* b) { return a->address < b->address; });
  std::vector<Candidate> named;  // one per start: its best name; end set where sized
  std::vector<Candidate> kept;   // the sized ones
  for (std::size_t i = 0; i < symbols.size();) {
    Candidate c{symbols[i]->address, symbols[i]->address, symbols[i]};
    bool sized = false;
    for (; i < symbols.size() && symbols[i]->address == c.start; ++i) {
      const ImageSymbol& symbol = *symbols[i];
      if (better_name(symbol, *c.name)) c.name = &symbol;
      if (symbol.size == 0) continue;
      std::uint64_t end = symbol.address + symbol.size;
      if (end < symbol.address) end = ~std::uint64_t{0};
      c.end = sized ? std::max(c.end, end) : end;
      sized = true;
    }
    named.push_back(c);
    if (sized) kept.push_back(c);
  }
  auto name_at = [&](std::uint64_t start) -> const ImageSymbol* {
    auto it = std::lower_bound(named.begin(), named.end(), start,
                               [](const Candidate& c, std::uint64_t a) { return c.start < a; });
    return it != named.end() && it->start == start ? it->name : nullptr;
  };

  // Is `address` held by a sized symbol's range? (Ranges may nest or overlap,
  // so keep the furthest end reached by any range starting at or before it.)
  std::vector<std::uint64_t> reach(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) reach[i] = std::max(kept[i].end, i > 0 ? reach[i - 1] : 0);
  auto held = [&](std::uint64_t address) {
    auto it = std::upper_bound(kept.begin(), kept.end(), address,
                               [](std::uint64_t a, const Candidate& c) { return a < c.start; });
    if (it == kept.begin()) return false;
    return address < reach[static_cast<std::size_t>(it - kept.begin()) - 1];
  };

  // Start-only symbols and unwind entries fill in what the sized symbols
  // miss: one function at each start, to the furthest end given for it. A
  // start held by a sized symbol is left out, so none is a sized one's.
  std::vector<Candidate> extra;
  auto add_extra = [&](std::uint64_t start, std::uint64_t end) {
    if (executable_range_at(ranges, start) == nullptr || held(start)) return;
    extra.push_back(Candidate{start, std::max(end, start), nullptr});
  };
  for (const ImageSymbol* symbol : symbols)
    if (symbol->size == 0) add_extra(symbol->address, 0);
  for (const UnwindFunction& unwind : image.unwind_functions)
    add_extra(unwind.start, unwind.end > unwind.start ? unwind.end : unwind.start);
  if (!discovered.empty()) {
    // Unwind entries with an end hold what lies past their start.
    std::vector<UnwindFunction> unwinds;
    for (const UnwindFunction& unwind : image.unwind_functions)
      if (unwind.end > unwind.start) unwinds.push_back(unwind);
    std::sort(unwinds.begin(), unwinds.end(),
              [](const UnwindFunction& a, const UnwindFunction& b) { return a.start < b.start; });
    std::vector<std::uint64_t> unwind_reach(unwinds.size());
    for (std::size_t i = 0; i < unwinds.size(); ++i)
      unwind_reach[i] = std::max(unwinds[i].end, i > 0 ? unwind_reach[i - 1] : 0);
    std::size_t u = 0;
    for (std::uint64_t start : discovered) {
      while (u < unwinds.size() && unwinds[u].start < start) ++u;
      if (u > 0 && start < unwind_reach[u - 1]) continue;
      add_extra(start, start);
    }
  }
  std::sort(extra.begin(), extra.end(), [](const Candidate& a, const Candidate& b) {
    return a.start != b.start ? a.start < b.start : a.end > b.end;
  });
  const std::size_t sized_count = kept.size();
  for (std::size_t i = 0; i < extra.size(); ++i) {
    if (i > 0 && extra[i].start == extra[i - 1].start) continue;  // the first ends furthest
    Candidate c = extra[i];
    c.name = name_at(c.start);
    kept.push_back(c);
  }
  std::inplace_merge(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(sized_count), kept.end(),
                     [](const Candidate& a, const Candidate& b) { return a.start < b.start; });

  std::vector<Function> functions;
  functions.reserve(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const Candidate& c = kept[i];
    const ImageRange* range = executable_range_at(ranges, c.start);
    std::uint64_t end = range->address + range->size;
    if (c.end > c.start) end = std::min(end, c.end);
    if (i + 1 < kept.size()) end = std::min(end, kept[i + 1].start);
    Function f;
    f.start = c.start;
    f.end = end;
    f.name = c.name != nullptr && !c.name->name.empty() ? c.name->name : default_function_name(c.start);
    functions.push_back(std::move(f));
  }
  return functions;
}

std::vector<Function> add_function_starts(const BinaryImage& image, const std::vector<ImageRange>& ranges,
                                          std::vector<Function> functions,
                                          const std::vector<std::uint64_t>& starts, unsigned threads) {
  if (image.raw || starts.empty()) return functions;
  // What holds an address past its own start, as resolve_functions judges
  // a discovered start: a sized symbol's range (from its start on), an
  // unwind entry with an end (past its start).
  std::vector<std::pair<std::uint64_t, std::uint64_t>> sized;  // start, end
  for (const ImageSymbol& symbol : image.symbols) {
    if (symbol.kind != SymbolKind::Function || symbol.size == 0 ||
        executable_range_at(ranges, symbol.address) == nullptr)
      continue;
    const std::uint64_t end = symbol.address + symbol.size;
    sized.emplace_back(symbol.address, end < symbol.address ? ~std::uint64_t{0} : end);
  }
  std::sort(sized.begin(), sized.end());
  for (std::size_t i = 1; i < sized.size(); ++i)
    sized[i].second = std::max(sized[i].second, sized[i - 1].second);
  auto held = [&](std::uint64_t address) {
    auto it = std::upper_bound(
        sized.begin(), sized.end(), address,
        [](std::uint64_t a, const std::pair<std::uint64_t, std::uint64_t>& s) { return a < s.first; });
    return it != sized.begin() && address < (it - 1)->second;
  };
  std::vector<std::pair<std::uint64_t, std::uint64_t>> unwinds;  // start, furthest end so far
  for (const UnwindFunction& unwind : image.unwind_functions)
    if (unwind.end > unwind.start) unwinds.emplace_back(unwind.start, unwind.end);
  std::sort(unwinds.begin(), unwinds.end());
  for (std::size_t i = 1; i < unwinds.size(); ++i)
    unwinds[i].second = std::max(unwinds[i].second, unwinds[i - 1].second);

  // The starts that make a new function, in order. A large program adds
  // hundreds of thousands; runs of them are judged on threads of their own.
  auto makes_function = [&](std::size_t i, std::size_t& f, std::size_t& u) {
    const std::uint64_t start = starts[i];
    if (i > 0 && starts[i - 1] == start) return false;  // judged as the one before
    while (f < functions.size() && functions[f].start < start) ++f;
    if (f < functions.size() && functions[f].start == start) return false;
    while (u < unwinds.size() && unwinds[u].first < start) ++u;
    if (u > 0 && start < unwinds[u - 1].second) return false;
    return executable_range_at(ranges, start) != nullptr && !held(start);
  };
  std::vector<std::vector<std::uint64_t>> added_runs(runs_for(starts.size(), threads));
  run_parallel(added_runs.size(), [&](std::size_t k) {
    const std::size_t first = starts.size() * k / added_runs.size();
    const std::size_t last = starts.size() * (k + 1) / added_runs.size();
    if (first == last) return;
    auto f_at = std::lower_bound(functions.begin(), functions.end(), starts[first],
                                 [](const Function& fn, std::uint64_t a) { return fn.start < a; });
    auto u_at = std::lower_bound(unwinds.begin(), unwinds.end(), starts[first],
                                 [](const auto& w, std::uint64_t a) { return w.first < a; });
    std::size_t f = static_cast<std::size_t>(f_at - functions.begin());
    std::size_t u = static_cast<std::size_t>(u_at - unwinds.begin());
    for (std::size_t i = first; i < last; ++i)
      if (makes_function(i, f, u)) added_runs[k].push_back(starts[i]);
  });
  const std::vector<std::uint64_t> added = concatenated(added_runs);
  if (added.empty()) return functions;

  // Tens of megabytes in a large program, written at once: in huge pages,
  // a fault each, taken on every thread before the list is made.
  const std::size_t total = functions.size() + added.size();
  std::vector<Function> out;
  out.reserve(total);
  const std::size_t runs = runs_for(total, threads);
  prefer_huge_pages(out.data(), total * sizeof(Function));
  run_parallel(runs, [&](std::size_t k) {
    const std::size_t first = total * k / runs, last = total * (k + 1) / runs;
    populate_for_writing(out.data() + first, (last - first) * sizeof(Function));
  });
  out.resize(total);
  // Both lists in order (no added start is an old one); a function ends by
  // the next start of either. Cut into runs of the new list, each of as
  // many functions wherever the added starts fall: how many of the first
  // `o` are old ones is found by a search along both lists.
  auto old_before = [&](std::size_t o) {
    std::size_t low = o > added.size() ? o - added.size() : 0, high = std::min(o, functions.size());
    while (low < high) {
      const std::size_t f = low + (high - low) / 2;
      if (functions[f].start < added[o - f - 1]) low = f + 1;
      else high = f;
    }
    return low;
  };
  run_parallel(runs, [&](std::size_t k) {
    const std::size_t o_first = total * k / runs, o_last = total * (k + 1) / runs;
    std::size_t f = old_before(o_first);
    std::size_t a = o_first - f;
    const std::size_t f_last = old_before(o_last), a_last = o_last - f_last;
    for (std::size_t o = o_first; o < o_last; ++o) {
      const bool take_added = f == f_last || (a < a_last && added[a] < functions[f].start);
      if (take_added) {
        Function& made = out[o];
        made.start = added[a++];
        const ImageRange* range = executable_range_at(ranges, made.start);
        made.end = range->address + range->size;
        made.name = default_function_name(made.start);
      } else {
        out[o] = std::move(functions[f++]);
      }
    }
  });
  run_parallel(runs, [&](std::size_t k) {
    const std::size_t first = out.size() * k / runs, last = out.size() * (k + 1) / runs;
    for (std::size_t o = first; o < last && o + 1 < out.size(); ++o)
      out[o].end = std::min(out[o].end, out[o + 1].start);
  });
  return out;
}

}  // namespace glimra_host
