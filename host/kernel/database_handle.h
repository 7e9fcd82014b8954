// The database behind the seam's opaque glimra_database handle: glimra-host
// and the kernel library are built from the same database model, and only
// their own code, never the seam, looks behind a handle.
#pragma once

#include "host/kernel/database.h"
#include "sdk/kernel_seam.h"

namespace glimra_host {

inline glimra_database* database_handle(Database& db) { return reinterpret_cast<glimra_database*>(&db); }

inline Database& database_behind(glimra_database* handle) { return *reinterpret_cast<Database*>(handle); }

}  // namespace glimra_host
