/*
 * Writes each piece to standard output and appends it to a text that only grows, so an offset a
 * reader has reached stays valid.
 */
#include "host/serve/output_window.h"

#include "host/program/standard_output.h"

namespace glimra_host {

void OutputWindow::print(std::string_view text) {
  // Done before taking the lock, so that a slow standard output does not hold up readers of the
  // kept text.
  write_standard_output(text);
  std::lock_guard<std::mutex> lock(mutex_);
  text_.append(text);
}

std::string OutputWindow::text_from(std::size_t offset) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // substr() would throw for an offset past the end.
  if (offset >= text_.size()) return "";
  return text_.substr(offset);
}

std::size_t OutputWindow::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return text_.size();
}

}  // namespace glimra_host
