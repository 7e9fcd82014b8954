// The facts a result line gives of a one-database run's DATABASE, taken from
// the input it was read from (database_input.h), so that a pipe is still
// read once: its digest, format and the machine its header names.
#pragma once

#include <optional>
#include <string>

#include "host/program/database_input.h"
#include "host/scan/file_result.h"

namespace glimra_host::scan {

// raw_arch: the --raw ARCH the database was loaded with, if any (format
// "raw", that architecture). False with error set to one line "PATH: ..."
// when the input cannot be read again.
bool input_facts(const DatabaseInput& input, const std::string& path,
                 const std::optional<std::string>& raw_arch, FileFacts& facts, std::string& error);

}  // namespace glimra_host::scan
