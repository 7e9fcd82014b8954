#include "host/check/findings.h"

#include <algorithm>
#include <utility>

namespace glimra_check {

void FindingLog::add(Finding finding) {
  (finding.severity == Severity::Error ? errors_ : warnings_) += 1;
  std::size_t& seen = per_kind_count_[finding.kind];
  ++seen;
  if (seen > per_kind_) {
    ++omitted_[finding.kind];
    return;
  }
  kept_.push_back(std::move(finding));
}

std::size_t FindingLog::count(const std::string& kind) const {
  const auto found = per_kind_count_.find(kind);
  return found == per_kind_count_.end() ? 0 : found->second;
}

void FindingLog::sort() {
  std::stable_sort(kept_.begin(), kept_.end(),
                   [](const Finding& a, const Finding& b) { return a.offset < b.offset; });
}

}  // namespace glimra_check
