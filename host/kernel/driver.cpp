/*
 * Reports the level and address width fixed at compile time, and opens the session over the given
 * database before handing it out.
 */
#include "host/kernel/driver.h"

#include <utility>

#include "sdk/host_entry_points.h"

int glimra_kernel_level() { return GLIMRA_IDA_LEVEL; }

unsigned glimra_kernel_address_bits() { return GLIMRA_EA64 ? 64 : 32; }

glimra_host::Session* glimra_kernel_open_session(glimra_host::Database* db) {
  glimra_host::open_session(std::move(*db), glimra_kernel_address_bits(), GLIMRA_IDA_LEVEL);
  return &glimra_host::host_session();
}
