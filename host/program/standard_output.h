// Standard output of glimra-host: what the output window printed, and
// whether all of it arrived. A write error (a full disk, a reader that has
// gone, EIO) is kept and reported once at the end, so that a run whose
// output was lost never ends as a success.
#pragma once

#include <string>
#include <string_view>

namespace glimra_host {

// Buffers standard output and makes a write to a pipe without reader fail
// with EPIPE instead of ending the process, so that a save still happens.
void prepare_standard_output();

// Appends the text; after the first write error nothing more is written.
void write_standard_output(std::string_view text);

// Writes out what is buffered, keeping a write error for the end.
void flush_standard_output();

// Flushes. False with error "cannot write standard output: REASON" when any
// part of the output could not be written.
bool finish_standard_output(std::string& error);

}  // namespace glimra_host
