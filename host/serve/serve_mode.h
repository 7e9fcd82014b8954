// glimra-host DATABASE --serve: the interactive host. The database is open
// and the plug-in about to be loaded; this loads and starts it once, serves
// the page on 127.0.0.1, runs each command the page asks for on this (the
// plug-in's) thread, and on SIGINT, SIGTERM or the page's quit stops and
// unloads the plug-in and writes --save FILE.
#pragma once

#include <string>

#include "host/kernel/database.h"
#include "host/program/command_line.h"
#include "host/program/plugin_session.h"

namespace glimra_host {

// The exit status: 0, or 2 after one "glimra-host: " line on standard error
// (the plug-in could not be loaded, the port could not be taken, saving or
// standard output failed).
int serve_database(const CommandLine& line, Database& db, const std::string& plugin_path, SessionSetup setup);

}  // namespace glimra_host
