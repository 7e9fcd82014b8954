// A run's reports written as result JSON: the address blocks and the table
// read back from its text (report_parser.h), each given the rule it came
// from.
#pragma once

#include <string>
#include <vector>

#include "host/kernel/database.h"
#include "host/scan/function_table.h"
#include "host/scan/report_parser.h"
#include "host/scan/json_writer.h"
#include "host/scan/run_capture.h"
#include "rules/pattern_record.h"

namespace glimra_host::scan {

// An array of one object per highlight rule, in list order: "mnemonic", "colour"
// (0xBBGGRR as hex_colour writes it), "actions" (numbers), then for an action 2
// "count" and "hits", for an action 4 "different_count" and
// "different_hits", and for a rule with neither "colour_changes": how many
// items of its mnemonic the run left in the colour state its actions give.
// The report prints no list for a rule without hits, and the
// "+ [Different Operands]" header for every action 4: the blocks are matched
// to the rules' report actions in order by mnemonic within the stretches
// between headers. A block that no rule accounts for (the rule file changed
// under the run) follows as an object whose "colour" and "actions" are null.
void write_highlight(JsonWriter& out, const glimra::PatternList& rules, const RunReport& report,
                     const RunRecord& run, const Database& db, FunctionTable& functions);

// An array of one object per block of the sequence report: "index" as printed, the
// pattern's "tokens" (null when patterns has no record of that index),
// "count" and "matches".
void write_sequences(JsonWriter& out, const std::vector<std::vector<std::string>>& patterns,
                     const RunReport& report, FunctionTable& functions);

// The frequency table: an object of "distinct", "total" and "rows".
void write_statistics(JsonWriter& out, const MnemonicTable& table);

}  // namespace glimra_host::scan
