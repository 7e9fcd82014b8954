// The plug-in's commands by run code: the number the host passes to the run
// operation, the name glimra-host accepts for it after `--`, and what the
// command does. The plug-in's entry and dispatcher and the host's names,
// --help and scan all read this one table.
#pragma once

#include <cstdint>
#include <iterator>

enum class RunCommand : std::uint8_t {
  ToggleColour = 0,
  HighlightFunction = 1,
  HighlightSelection = 2,
  HighlightDatabase = 3,
  SequenceFunction = 4,
  SequenceSelection = 5,
  SequenceDatabase = 6,
  PatternFromSelection = 7,
  ClearColours = 8,
  StatisticsFunction = 9,
  StatisticsSelection = 10,
  StatisticsDatabase = 11,
};

struct RunCodeInfo {
  RunCommand command;
  const char* name;         // "highlight-database"
  const char* description;  // what the plug-in does, for --help
};

// Every command, by ascending run code; a command's run code is its place.
inline constexpr RunCodeInfo run_code_table[] = {
    {RunCommand::ToggleColour, "toggle-colour", "colour or uncolour the item at the cursor"},
    {RunCommand::HighlightFunction, "highlight-function", "highlight rules over the current function"},
    {RunCommand::HighlightSelection, "highlight-selection", "highlight rules over the selection"},
    {RunCommand::HighlightDatabase, "highlight-database", "highlight rules over the whole database"},
    {RunCommand::SequenceFunction, "sequence-function", "sequence patterns over the current function"},
    {RunCommand::SequenceSelection, "sequence-selection", "sequence patterns over the selection"},
    {RunCommand::SequenceDatabase, "sequence-database", "sequence patterns over the whole database"},
    {RunCommand::PatternFromSelection, "pattern-from-selection",
     "write a sequence pattern from the selection and search the whole database for it"},
    {RunCommand::ClearColours, "clear-colours", "remove every item colour"},
    {RunCommand::StatisticsFunction, "statistics-function", "mnemonic statistics over the current function"},
    {RunCommand::StatisticsSelection, "statistics-selection", "mnemonic statistics over the selection"},
    {RunCommand::StatisticsDatabase, "statistics-database", "mnemonic statistics over the whole database"},
};

inline constexpr std::uint64_t run_command_count = std::size(run_code_table);

constexpr bool run_code_table_in_order() {
  for (std::uint64_t i = 0; i < run_command_count; ++i)
    if (static_cast<std::uint64_t>(run_code_table[i].command) != i) return false;
  return true;
}
static_assert(run_code_table_in_order(), "run_code_table lists every command at its own run code");

// The run code of a command.
constexpr std::uint64_t run_code_of(RunCommand command) { return static_cast<std::uint64_t>(command); }

// Whether the run code the plug-in received (as an unsigned number) names a
// command; any other code reaches the plug-in all the same and is answered
// as an invalid menu item.
constexpr bool names_a_command(std::uint64_t code) { return code < run_command_count; }
