#include "host/program/plugin_session.h"

#include <utility>

#include "host/program/failure_handlers.h"

namespace glimra_host {

bool open_plugin_session(const std::string& plugin_path, Database& db, PluginSession& driven,
                         std::string& error) {
  driven = PluginSession{};
  const int level = plugin_level(plugin_path);
  if (!load_kernel(default_kernel_path(level, db.bits), level, db.bits, driven.kernel, error)) return false;
  if (!load_plugin(plugin_path, driven.plugin, error)) {
    unload_kernel(driven.kernel);
    return false;
  }
  driven.session = driven.kernel.open_session(&db);
  driven.session->host_call_failed = host_call_failed;
  return true;
}

}  // namespace glimra_host
