// The rule check's result as SARIF 2.1.0, the format code-scanning tools
// read: one run whose tool lists the finding codes of its results as rules,
// and one result for each kept finding, placed by line and column in the
// rule file.
#pragma once

#include <cstdio>

#include "host/check/report.h"

namespace glimra_check {

// Writes one SARIF log. Columns are counted in Unicode code points, as the
// run's columnKind says (the text and JSON reports count bytes), and a
// region ends on its line. Findings beyond the kept ones are counted in the
// invocation's notifications.
void write_sarif_report(std::FILE* out, const ReportContext& context, const CheckResult& result);

}  // namespace glimra_check
