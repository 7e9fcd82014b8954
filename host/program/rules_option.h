// --rules FILE: a private plug-in directory that holds a copy of FILE as
// Glimra.kvt for one run, so that the plug-in reads its rule file where it
// always does and the user need not make a folder.
//
// The copy, not a link, is what the plug-in reads: it reads the rule file
// once per command, and a copy gives every command the same rules even when
// FILE changes during the run or is a pipe that can be read only once.
#pragma once

#include <string>

namespace glimra_host {

// Makes a fresh directory under $TMPDIR (else /tmp) that only this user can
// enter (mode 0700), copies FILE into it as Glimra.kvt (mode 0600) and sets
// directory to its path. The directory is removed by
// remove_private_rules_directory, at exit, and when a signal ends the
// process (interrupt, termination, a broken pipe, a crash). On a problem
// (FILE cannot be read, the copy cannot be written) nothing is left behind
// and error is one line naming the file.
bool make_private_rules_directory(const std::string& rule_file, std::string& directory, std::string& error);

// Copies FILE afresh into the directory made above, beside the copy and
// then renamed over it, so that the plug-in reads either the old copy or the
// new one whole: for a host that runs many commands in one session and
// promises each the rule file as it is now. On a problem the old copy stays
// and error is one line naming the file.
bool refresh_private_rules(const std::string& rule_file, std::string& error);

// Removes the directory and its copy of the rule file, if they exist.
void remove_private_rules_directory();

}  // namespace glimra_host
