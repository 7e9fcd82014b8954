// Opening a database: the one call through which every mode of glimra-host
// gets the database of a file, whatever its format.
#pragma once

#include <functional>
#include <string>

#include "host/binary/binary_loader.h"
#include "host/kernel/database.h"
#include "host/program/database_input.h"

namespace glimra_host {

// Opens path once (a pipe gives its bytes only once: see database_input.h),
// tells its format from its first bytes (database_format.h) and builds db
// with the listing reader or the binary loader; options say how a binary is
// loaded (--raw ARCH loads any file flat). On a problem returns false with
// error set to one line "PATH: ...".
bool open_database(const std::string& path, const BinaryOptions& options, Database& db, std::string& error);

// The same, handing the input to `inspect` once db is built from it (a
// regular file's descriptor, else a stream's bytes), for a caller that needs
// more of the file than the database keeps (the digest of --json): the file
// is still read once. False from inspect fails the opening with its error.
using InputInspector = std::function<bool(const DatabaseInput& input, std::string& error)>;
bool open_database(const std::string& path, const BinaryOptions& options, Database& db, std::string& error,
                   const InputInspector& inspect);

}  // namespace glimra_host
