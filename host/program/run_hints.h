// Hints for people: notes on standard error for the cases where the
// plug-in's answer would be silently empty or surprising (a selection that
// does not start at an item, a cursor in no function, an address read as
// decimal, a plug-in directory without a rule file, a run with no run code).
// Each note is one sentence; the caller prints it after "glimra-host: note: ".
// A hint never changes what the plug-in is given or prints.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/kernel/database.h"
#include "host/program/address_text.h"

namespace glimra_host {

struct RunFacts {
  std::optional<std::uint64_t> cursor = {};     // --cursor as resolved (else the default cursor)
  std::optional<AddressRange> selection = {};   // --select as resolved
  std::vector<std::uint64_t> run_codes = {};    // as given, 64-bit two's complement
  std::vector<std::string> address_texts = {};  // every address text as given ("--cursor 0101810")
  std::optional<std::string> plugins_dir = {};  // the plug-in directory, when the rule file is read from it
  int interface_level = 7;                      // of the plug-in
};

// The notes for one run, in the order the run meets their cases.
std::vector<std::string> run_hints(const Database& db, const RunFacts& facts);

// Whether hints are shown: with --hints, or when standard error is a terminal.
bool hints_wanted(bool hints_option);

}  // namespace glimra_host
