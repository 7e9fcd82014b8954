#include "sequence/sequence_matcher.h"

#include <string>
#include <utility>
#include <vector>

#include "rules/gap_tokens.h"
#include "rules/plugin_rule_level.h"
#include "rules/sequence_patterns.h"
#include "sequence/sequence_core.h"
#include "shell/host_binding/host_calls.h"
#include "shell/host_binding/text_ids.h"

namespace glimra {
namespace {

// The id of an instruction whose mnemonic no token names. No token has it:
// the matcher only ever asks whether a mnemonic is a token's text, so every
// other text can share one id, and the walk interns nothing.
constexpr MnemonicId other_mnemonic = first_mnemonic_id;

// Ids for the texts of the patterns' tokens, after other_mnemonic.
class TokenTexts {
 public:
  explicit TokenTexts(const PatternList& list) {
    for (std::size_t k = 0; k < list.size(); ++k) {
      for (std::string_view token : list.tokens(k)) {
        if (!token.empty()) ids_.intern(token);
      }
    }
  }
  // text as MnemonicReader::read gives it, with its padding.
  MnemonicId of_mnemonic(std::string_view text) const {
    if (text.empty()) return empty_mnemonic;
    const std::uint32_t id = ids_.find_padded(text);
    return id == TextIds::none ? other_mnemonic : other_mnemonic + 1 + id;
  }
  MnemonicId of_token(std::string_view token) const {
    return token.empty() ? unknown_mnemonic : other_mnemonic + 1 + ids_.find(token);
  }

 private:
  TextIds ids_;
};

// Hands the stream the walk from `first` below `limit`: first itself, then
// every next_head. Each position's flags are asked once, and an
// instruction's mnemonic right after them, while the host is still on that
// item. after_each() runs after every position.
template <class AfterEach>
void walk_into(SequenceStream& stream, ea_t first, ea_t limit, const TokenTexts& texts,
               AfterEach&& after_each) {
  MnemonicReader reader;
  for (ea_t ea = first; ea != BADADDR; ea = next_item(ea, limit)) {
    // Only an instruction can match a mnemonic token, so only instructions
    // are asked for their mnemonic.
    const MnemonicId id = is_code(item_flags(ea)) ? texts.of_mnemonic(reader.read(ea)) : not_instruction;
    stream.push(ea, id);
    after_each();
  }
}

bool has_gap_shaped_token(const PatternList& list) {
  for (std::size_t k = 0; k < list.size(); ++k) {
    for (std::string_view token : list.tokens(k)) {
      if (gap_token_count(token)) return true;
    }
  }
  return false;
}

void to_match_tokens(const TextList& tokens, const TokenTexts& texts, std::uint64_t total,
                     std::vector<MatchToken>& out) {
  for (std::string_view token : tokens) {
    MatchToken match;
    if constexpr (rule_level == RuleLevel::Current) {
      // A gap-shaped token outside 1..total is compared as text.
      const TokenClass kind = classify_token_with_total(token, total);
      if (kind.kind == TokenKind::GapToken) {
        match.gap = true;
        match.count = kind.count;
        out.push_back(match);
        continue;
      }
    }
    match.mnemonic = texts.of_token(token);
    out.push_back(match);
  }
}

}  // namespace

void find_sequence_matches(PatternList& list, ea_t start, ea_t end) {
  if (list.empty() || !(start < end)) return;
  const TokenTexts texts(list);
  SequenceStream stream;
  auto begin_matching = [&](std::uint64_t total) {
    // Every pattern's tokens in one array, each pattern's ending at its end.
    std::size_t token_count = 0;
    for (std::size_t k = 0; k < list.size(); ++k) token_count += list.tokens(k).size();
    std::vector<MatchToken> tokens;
    tokens.reserve(token_count);
    std::vector<std::size_t> ends;
    ends.reserve(list.size());
    for (std::size_t k = 0; k < list.size(); ++k) {
      to_match_tokens(list.tokens(k), texts, total, tokens);
      ends.push_back(tokens.size());
    }
    stream.start(std::move(tokens), ends);
  };

  ea_t first = start;
  // Whether the patterns wait for this walk to count the database's
  // instructions up to `bound`.
  bool waiting = false;
  std::uint64_t bound = 0;
  if constexpr (rule_level == RuleLevel::Legacy) {
    // The legacy walk begins at prev_head(next_head(start, end), start) and
    // makes no attempt when that is no item or lies above end.
    first = prev_item(next_item(start, end), start);
    if (first == BADADDR || first > end) return;
    begin_matching(0);
  } else if (!has_gap_shaped_token(list)) {
    begin_matching(0);
  } else {
    // Gap tokens are judged against the database's instruction total, which
    // needs counting only up to the largest count they compare with it. When
    // the scope is the whole database, this walk counts it.
    for (std::size_t k = 0; k < list.size(); ++k) {
      for (std::string_view token : list.tokens(k)) bound = add_gap_count(bound, token);
    }
    const AddressRange database = database_range();
    if (start == database.start && end == database.end) {
      waiting = true;
    } else {
      begin_matching(database_instructions_up_to(bound));
    }
  }

  walk_into(stream, first, end, texts, [&] {
    if (waiting && stream.instructions() >= bound) {
      waiting = false;
      begin_matching(stream.instructions());
    }
  });
  if (waiting) begin_matching(stream.instructions());
  stream.finish();
  for (std::size_t k = 0; k < list.size(); ++k) {
    // A whole-database search of a large program finds millions of
    // matches: moved, not copied, where the record holds none yet.
    // Records without a match get no list of their own.
    if (stream.matches(k).empty()) continue;
    std::vector<Address>& matches = list.matches(k);
    if (matches.empty()) {
      matches = stream.take_matches(k);
    } else {
      const auto& found = stream.matches(k);
      matches.insert(matches.end(), found.begin(), found.end());
    }
  }
}

}  // namespace glimra
