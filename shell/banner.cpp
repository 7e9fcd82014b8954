/*
 * Holds the banner's texts, chosen at compile time by interface level, and prints them in two
 * messages.
 */
#include "shell/banner.h"

#include "shell/host_binding/build_config.h"
#include "shell/host_binding/host_calls.h"

namespace glimra {

// The header's extern declarations give these const pointers external linkage; without that
// include they would be local here.
const char* const product_name = "Glimra";
const char* const product_version = ida7 ? "0.4" : "0.2";
const char* const release_name = ida7 ? "Corvaxine" : "Pellum";
const char* const build_id = ida7 ? "100318" : "261214";
const char* const release_year = ida7 ? "2018" : "2014";
const char* const holder_name = "the Glimra developers";

void print_banner() {
  host_message("\n+ %s %s \"%s\" (build %s) - instruction highlighting and sequence search\n", product_name,
               product_version, release_name, build_id);
  host_message("+ Copyright (c) %s %s\n\n", release_year, holder_name);
}

}  // namespace glimra
