// Files and folders that must not outlive the process: a temporary file
// being written (renamed into place when done), the private plug-in
// directory of --rules. Each is recorded while it exists and removed when a
// signal that ends the process by default arrives (interrupt, termination,
// hang-up, a broken pipe, a crash), so that a run killed half-way leaves
// nothing behind. The paths are kept in fixed buffers, so that the signal
// handler removes them with unlink and rmdir alone.
//
// Windows has no such signals: there the calls only keep the record, and a
// killed host may leave a temporary file (hidden, beside the target).
#pragma once

#include <string>

namespace glimra_host {

// Records path (a file, or a folder that is removed once empty) for
// removal, installing the signal handlers on first use. Returns its slot, or
// -1 when the path is too long or every slot is taken (it is then not
// removed on a signal). A signal that arrives while the record is made sees
// it whole or not at all.
int remove_on_signal(const std::string& path, bool directory = false);

// Makes a fresh file (mkostemp, close-on-exec) or folder (mkdtemp, mode
// 0700) from path_template, whose last six characters are XXXXXX, and
// records it, with every signal held in between so that none can leave it
// made but unrecorded. Returns the file's descriptor (for a folder 0), or -1
// with errno set; slot is set as remove_on_signal sets it.
int make_recorded_file(std::string& path_template, int& slot);
int make_recorded_directory(std::string& path_template, int& slot);

// Removes the path of the slot now and forgets it (-1: nothing).
void remove_recorded(int slot);

// Removes every recorded path now (files first, then folders) and forgets
// them, with unlink and rmdir alone: for a process that is about to end
// without its exit handlers (_exit) or on a signal.
void remove_all_recorded();

// Forgets the slot's path without removing it: it has been renamed into
// place, or is the caller's to keep (-1: nothing).
void forget_recorded(int slot);

}  // namespace glimra_host
