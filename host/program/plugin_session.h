// One plug-in driven as the real host drives it: the kernel library of its
// interface level and address width loaded first (the plug-in binds its host
// calls to it), then the plug-in; the kernel's session opened on the
// database; then start, any number of run codes, stop and unload. Every mode
// that runs a plug-in goes through this class, and a mode that keeps the
// plug-in loaded between commands calls run() as each command comes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/kernel/database.h"
#include "host/kernel/kernel.h"
#include "host/program/kernel_loader.h"
#include "host/program/plugin_loader.h"

namespace glimra_host {

// What the session holds beside the database when the plug-in starts.
struct SessionSetup {
  std::string plugins_dir;              // what idadir("plugins") answers
  std::string host_dir;                 // what idadir of anything else is based on
  std::optional<std::uint64_t> cursor;  // unset: the entry, else the lowest address
  std::optional<SelectedRange> selection;
  // Where the output window's bytes go, in order; unset: nowhere.
  std::function<void(std::string_view text)> output;
};

// False with error set to one line when the file at plugin_path is not a
// plug-in library of this platform at all (missing, unreadable, not a shared
// library, built for another machine: plugin_file_check.h), or, only once it
// is one, when its name says another address width than the database's
// (database_name names it in the message).
bool check_plugin_width(const std::string& plugin_path, unsigned database_bits,
                        const std::string& database_name, std::string& error);

class PluginSession {
 public:
  PluginSession();
  ~PluginSession();  // stops and unloads the plug-in if the caller did not
  PluginSession(const PluginSession&) = delete;
  PluginSession& operator=(const PluginSession&) = delete;

  // Checks the plug-in's width against the database's, loads the kernel
  // library beside the running program for the plug-in at plugin_path and
  // then the plug-in, and moves db into the kernel's session, set up as
  // setup says. On a problem returns false with error set to one line that
  // names the file; db is then left as it was.
  bool load(const std::string& plugin_path, Database& db, const std::string& database_name,
            SessionSetup setup, std::string& error);
  // The same on an empty database of the plug-in's width, for a mode that
  // reads no database (the banner of --version).
  bool load_without_database(const std::string& plugin_path, SessionSetup setup, std::string& error);

  // Starts the plug-in; false when it declines the database (its start
  // answers PLUGIN_SKIP), after which run() and stop() do nothing.
  bool start();
  // Runs one run code, as the command line numbers it, in the form the
  // plug-in's interface level receives it.
  void run(std::uint64_t code);
  // Sets what the plug-in's cursor and selection requests answer for the
  // run codes that follow; only between plug-in operations.
  void set_view(std::uint64_t cursor, std::optional<SelectedRange> selection);
  // Stops the plug-in if it started and has not stopped.
  void stop();
  // Stops the plug-in if need be and unloads it. The kernel library stays
  // loaded for the rest of the process, and with it the database.
  void unload();

  // The session's database: the one load() moved in, with what the plug-in
  // changed. Readable from load() on, after unload() too.
  Database& database() { return *database_; }
  int interface_level() const { return plugin_.interface_level; }

 private:
  struct Callbacks;
  LoadedKernel kernel_;
  LoadedPlugin plugin_;
  Database* database_ = nullptr;  // owned by the kernel library
  // What the kernel calls back while the plug-in runs: at a stable address,
  // as the kernel keeps a pointer to it.
  std::unique_ptr<Callbacks> callbacks_;
  bool started_ = false;
};

}  // namespace glimra_host
