#include "host/program/version_report.h"

#include "host/kernel/kernel.h"
#include "host/program/failure_handlers.h"
#include "host/program/plugin_loader.h"
#include "host/program/plugin_session.h"

namespace glimra_host {

// The host's own version; it changes with the host, not with the plug-ins.
const char* const host_version = "0.4";

bool plugin_banner_line(const std::string& plugin_path, std::string& banner, std::string& error) {
  Database empty;
  empty.bits = plugin_width(plugin_path);
  PluginSession driven;
  if (!open_plugin_session(plugin_path, empty, driven, error)) return false;
  const LoadedPlugin& plugin = driven.plugin;
  Session& session = *driven.session;
  session.plugins_dir = directory_of(plugin_path);
  session.host_dir = program_directory();
  session.output = nullptr;  // collect the text in output_text

  const plugin_t& descriptor = *plugin.descriptor;
  if (PluginOperation operation; descriptor.init() != PLUGIN_SKIP) descriptor.term();
  unload_plugin(driven.plugin);

  banner.clear();
  std::string_view text = session.output_text;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.find_first_not_of(" \t\r") != std::string_view::npos) {
      banner = line;
      break;
    }
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  session.output_text.clear();
  return true;
}

bool version_report(const std::optional<std::string>& plugin_path, std::string& out, std::string& error) {
  out = std::string("glimra-host ") + host_version + "\n";
  std::vector<std::string> paths;
  if (plugin_path) paths.push_back(*plugin_path);
  else paths = {default_plugin_path(32), default_plugin_path(64)};
  for (const std::string& path : paths) {
    std::string banner;
    if (!plugin_banner_line(path, banner, error)) return false;
    out += path + ": " + (banner.empty() ? "(no banner)" : banner) + "\n";
  }
  return true;
}

}  // namespace glimra_host
