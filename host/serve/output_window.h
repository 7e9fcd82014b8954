// The output window of the interactive host: every byte the plug-in prints
// goes to standard output at once, as in a batch run, and is kept so that
// the page can show it from any offset.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace glimra_host {

class OutputWindow {
 public:
  // Called on the plug-in's thread for each piece it prints.
  void print(std::string_view text);
  // The bytes from this offset on (none when it lies at or past the end).
  std::string text_from(std::size_t offset) const;
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

}  // namespace glimra_host
