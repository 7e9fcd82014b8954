// Opening a database: the one call through which every mode of glimra-host
// gets the database of a file, whatever its format.
#pragma once

#include <string>

#include "host/binary/binary_loader.h"
#include "host/kernel/database.h"

namespace glimra_host {

// Opens path once (a pipe gives its bytes only once: see database_input.h),
// tells its format from its first bytes (database_format.h) and builds db
// with the listing reader or the binary loader; options say how a binary is
// loaded (--raw ARCH loads any file flat). On a problem returns false with
// error set to one line "PATH: ...".
bool open_database(const std::string& path, const BinaryOptions& options, Database& db, std::string& error);

}  // namespace glimra_host
