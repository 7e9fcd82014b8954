// The findings of the rule check: what it says about one place of the rule
// text, and the bounded log that keeps them.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "host/check/finding_codes.h"

namespace glimra_check {

struct Finding {
  Code code = Code::LayoutOther;
  Severity severity = Severity::Error;  // the code's
  std::string kind;                     // a stable name of what was found, e.g. "inst-colour"
  std::size_t offset = 0;               // byte offset in the rule text of the element named
  std::size_t length = 1;               // bytes to underline from offset (0: a point)
  // May hold "{L0}", "{L1}", ...: the line numbers of related[0], related[1], ...
  std::string message;
  std::vector<std::size_t> related;
};

// A finding with the severity of its code.
Finding make_finding(Code code, std::string kind, std::size_t offset, std::size_t length, std::string message,
                     std::vector<std::size_t> related = {});

// Keeps the first `per_kind` findings of every kind and counts the rest, so
// that a hostile rule text cannot make the check's memory or output grow
// without bound.
class FindingLog {
 public:
  explicit FindingLog(std::size_t per_kind = 1000) : per_kind_(per_kind) {}

  void add(Finding finding);

  const std::vector<Finding>& kept() const { return kept_; }
  // Findings of each kind that were counted but not kept.
  const std::map<std::string, std::size_t>& omitted() const { return omitted_; }
  std::size_t errors() const { return errors_; }
  std::size_t warnings() const { return warnings_; }
  std::size_t count(const std::string& kind) const;

  // Orders the kept findings by their place in the text.
  void sort();

 private:
  std::size_t per_kind_;
  std::vector<Finding> kept_;
  std::map<std::string, std::size_t> per_kind_count_;
  std::map<std::string, std::size_t> omitted_;
  std::size_t errors_ = 0;
  std::size_t warnings_ = 0;
};

}  // namespace glimra_check
