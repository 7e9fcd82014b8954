/*
 * Turns byte offsets into line numbers in a single forward pass and fills them into messages.
 * places_of gathers the offset of every kept finding and its related ones, the constructor
 * resolves them in sorted order, and message_of then looks up the related ones.
 */
#include "host/check/finding_places.h"

#include <algorithm>
#include <cstring>

namespace glimra_check {

Places::Places(std::string_view text, std::vector<std::size_t> offsets) {
  std::sort(offsets.begin(), offsets.end());
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
  Place at;
  std::size_t scanned = 0;
  for (std::size_t offset : offsets) {
    const std::size_t until = std::min(offset, text.size());
    while (scanned < until) {
      const void* feed = std::memchr(text.data() + scanned, '\n', until - scanned);
      if (feed == nullptr) {
        scanned = until;
        break;
      }
      scanned = static_cast<std::size_t>(static_cast<const char*>(feed) - text.data()) + 1;
      ++at.line;
      at.line_start = scanned;
    }
    places_.emplace_back(offset, at);
  }
}

Place Places::of(std::size_t offset) const {
  const auto found =
      std::lower_bound(places_.begin(), places_.end(), offset,
                       [](const std::pair<std::size_t, Place>& p, std::size_t o) { return p.first < o; });
  // Valid only for an offset given to the constructor, as the search result is used untested.
  return found->second;
}

Places places_of(std::string_view text, const CheckResult& result) {
  std::vector<std::size_t> offsets;
  for (const auto& f : result.findings.kept()) {
    offsets.push_back(f.offset);
    offsets.insert(offsets.end(), f.related.begin(), f.related.end());
  }
  return Places(text, std::move(offsets));
}

std::string message_of(const Finding& f, const Places& places) {
  std::string text = f.message;
  for (std::size_t r = 0; r < f.related.size(); ++r) {
    const std::string mark = "{L" + std::to_string(r) + "}";
    const std::size_t at = text.find(mark);
    if (at != std::string::npos) text.replace(at, mark.size(), std::to_string(places.of(f.related[r]).line));
  }
  return text;
}

}  // namespace glimra_check
