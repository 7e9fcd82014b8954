/*
 * Counts each finding by severity and by kind before the limit decides whether it is stored, so
 * the totals also cover those left out.
 */
#include "host/check/findings.h"

#include <algorithm>
#include <utility>

namespace glimra_check {

Finding make_finding(Code code, std::string kind, std::size_t offset, std::size_t length, std::string message,
                     std::vector<std::size_t> related) {
  Finding f;
  f.code = code;
  f.severity = code_info(code).severity;
  f.kind = std::move(kind);
  f.offset = offset;
  f.length = length;
  f.message = std::move(message);
  f.related = std::move(related);
  return f;
}

void FindingLog::add(Finding finding) {
  (finding.severity == Severity::Error ? errors_ : warnings_) += 1;
  std::size_t& seen = per_kind_count_[finding.kind];
  ++seen;
  // With the default limit of 1000, the 1001st finding of a kind is the first to be omitted.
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
  // Stable, so findings at one offset keep the order in which they were added.
  std::stable_sort(kept_.begin(), kept_.end(),
                   [](const Finding& a, const Finding& b) { return a.offset < b.offset; });
}

}  // namespace glimra_check
