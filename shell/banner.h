// The texts of the start-up banner and the descriptor, per rule level. The
// banner constants are the plug-in's only static data.
#pragma once

namespace glimra {

extern const char* const product_name;
extern const char* const product_version;
extern const char* const release_name;
extern const char* const build_id;
extern const char* const release_year;
extern const char* const holder_name;

// Prints the banner (it begins with an empty line).
void print_banner();

}  // namespace glimra
