// The page's files, compiled into the program (page/ holds their sources;
// the build turns them into page_assets.cpp): nothing is served from the
// file system, and no path from the browser names a file.
#pragma once

#include <string_view>

namespace glimra_host {

struct PageAsset {
  std::string_view path;          // "/page.js"
  std::string_view content_type;  // "text/javascript; charset=utf-8"
  std::string_view body;
};

// The asset at exactly this path, or null.
const PageAsset* page_asset(std::string_view path);

}  // namespace glimra_host
