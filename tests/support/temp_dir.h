// A fresh folder under the system's temporary directory, removed with its
// content when the object goes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace glimra_test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path()/name
  std::string file(std::string_view name) const;
  // Writes content to path()/name (binary) and returns that path.
  std::string write(std::string_view name, std::string_view content) const;

 private:
  std::string path_;
};

std::string read_file(const std::string& path);

// The names of the entries of a folder, sorted: what a write left beside
// its target.
std::vector<std::string> names_in(const std::string& directory);

}  // namespace glimra_test
