// Builds the database of a binary: every range of the image, executable
// ranges decoded by a linear sweep (one instruction item per instruction,
// a one-byte data item where the bytes do not decode), data items for the
// object symbols of the other ranges, the functions and the entry. Operand
// texts are decoded from the file's bytes only when asked for.
#pragma once

#include <string>

#include "host/binary/binary_image.h"
#include "host/binary/binary_sweep.h"
#include "host/kernel/database.h"

namespace glimra_host {

// `label` names the file in progress lines. Fails (with `error` set) when
// the image has no range or a decoder cannot be set up. `sweep` says how many
// threads decode and in what slices; the database is the same whatever it says.
bool build_binary_database(BinaryImage image, const std::string& label, bool show_progress, Database& db,
                           std::string& error, const SweepSettings& sweep = {});

}  // namespace glimra_host
