// The sequence matcher written literally, step by step as the walk over the
// host's items goes, for any Host that offers the host's calls: bad(),
// next_head, prev_head, flags, is_code, mnemonic, count_instructions, low()
// and high() (the database's range) and its level. It counts instructions
// afresh at every gap token, as a literal reading does; only the two
// termination rules of the team hold over it (a walk ends at the no-address
// value, and the search never moves backwards after a match).
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace glimra_test {

enum class Level { Current, Legacy };

namespace literal_detail {

enum class Kind { Gap, NotGap, TooLarge, Zero };
struct Classified {
  std::uint64_t count;
  Kind kind;
};

template <class Host>
Classified classify(const Host& host, const std::string& token) {
  static const std::regex gap("^SKIP\\((\\d{1,20})\\)$");
  std::smatch m;
  if (!std::regex_match(token, m, gap)) return {0, Kind::NotGap};
  std::uint64_t n = 0;
  for (char c : m[1].str()) {
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (n > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
      n = std::numeric_limits<std::uint64_t>::max();
      break;
    }
    n = n * 10 + digit;
  }
  const std::uint64_t total = host.count_instructions(host.low(), host.high());
  if (n == 0) return {0, Kind::Zero};
  if (n > total) return {0, Kind::TooLarge};
  return {n, Kind::Gap};
}

}  // namespace literal_detail

template <class Host>
std::optional<std::uint64_t> literal_gap_count(const Host& host, const std::string& token) {
  const literal_detail::Classified c = literal_detail::classify(host, token);
  if (c.kind != literal_detail::Kind::Gap) return std::nullopt;
  return c.count;
}

namespace literal_detail {

struct Attempt {
  bool matched;
  std::uint64_t p;
};

template <class Host>
Attempt attempt(const Host& host, const std::vector<std::string>& tokens, std::uint64_t cur,
                std::uint64_t start, std::uint64_t end) {
  const std::uint64_t bad = host.bad();
  if (tokens.empty()) return {false, 0};
  std::uint64_t p = cur;
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    const bool last = k + 1 == tokens.size();
    if (host.level == Level::Current) {
      const Classified c = classify(host, tokens[k]);
      if (c.kind == Kind::Gap) {
        const std::uint64_t n = c.count;
        if (n > host.count_instructions(p, end)) return {false, 0};
        if (!last) {
          for (std::uint64_t i = 0; i < n; ++i) {
            p = host.next_head(p, end);
            if (p == bad) return {false, 0};
          }
          continue;
        }
        std::uint64_t q = p;
        for (std::uint64_t i = 0; i < n; ++i) {
          if (q == bad || !(q < end) || !host.is_code(q)) return {false, 0};
          if (i + 1 < n) q = host.next_head(q, end);
        }
        return {true, host.prev_head(p, start)};
      }
    }
    const std::string text = p == bad ? std::string() : host.mnemonic(p);
    if (text.empty() || text != tokens[k] || !host.is_code(p)) return {false, 0};
    if (last) {
      if (host.level == Level::Legacy) {
        // The legacy walk also passes the data items behind the last match.
        for (std::uint64_t q = host.next_head(p, end); q != bad && !host.is_code(q);
             q = host.next_head(q, end)) {
          p = q;
        }
      }
      return {true, p};
    }
    std::uint64_t q = host.next_head(p, end);
    while (q != bad && !host.is_code(q)) q = host.next_head(q, end);
    p = q;
  }
  return {false, 0};
}

}  // namespace literal_detail

template <class Host>
std::vector<std::uint64_t> literal_matches(const Host& host, const std::vector<std::string>& tokens,
                                           std::uint64_t start, std::uint64_t end) {
  const Level level = host.level;
  const std::uint64_t bad = host.bad();
  std::vector<std::uint64_t> matches;
  if (!(start < end)) return matches;
  std::uint64_t cur = start;
  if (level == Level::Legacy) {
    cur = host.prev_head(host.next_head(start, end), start);
  }
  auto in_scope = [&](std::uint64_t a) {
    if (a == bad) return false;
    return level == Level::Current ? a < end : a <= end;
  };
  while (in_scope(cur)) {
    const literal_detail::Attempt result = literal_detail::attempt(host, tokens, cur, start, end);
    if (result.matched) {
      matches.push_back(cur);
      if (result.p != bad && result.p > cur) cur = result.p;
    }
    cur = host.next_head(cur, end);
  }
  return matches;
}

}  // namespace glimra_test
