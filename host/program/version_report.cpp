/*
 * Builds the version text by briefly running each plug-in: the session's output callback gathers
 * what it prints into a string, and the first line with visible text becomes the banner. A plug-in
 * that fails to load ends the report at that point.
 */
#include "host/program/version_report.h"

#include <string_view>
#include <utility>

#include "host/program/plugin_loader.h"
#include "host/program/plugin_session.h"

namespace glimra_host {

// The host's own version; it changes with the host, not with the plug-ins.
const char* const host_version = "0.4";

bool plugin_banner_line(const std::string& plugin_path, std::string& banner, std::string& error) {
  // Declared before the session because the output callback refers to it, so it outlives the
  // session.
  std::string printed;
  SessionSetup setup;
  setup.plugins_dir = directory_of(plugin_path);
  setup.host_dir = program_directory();
  setup.output = [&printed](std::string_view text) { printed.append(text); };
  PluginSession plugin;
  if (!plugin.load_without_database(plugin_path, std::move(setup), error)) return false;
  // A start that fails is not an error here: stop is skipped, unload still runs, and whatever was
  // printed is searched for a banner.
  if (plugin.start()) plugin.stop();
  plugin.unload();

  banner.clear();
  std::string_view text = printed;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.find_first_not_of(" \t\r") != std::string_view::npos) {
      banner = line;
      break;
    }
    // Text without a final line feed is removed whole, which ends the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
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
