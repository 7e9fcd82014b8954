/*
 * Cuts a printed operand list into its operands in one pass, counting open brackets so that commas
 * inside a memory operand or register list do not split it.
 */
#include "host/binary/decoder_instruction.h"

namespace glimra_host {
namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

void split_operand_text(std::string_view text, std::vector<std::string>& parts) {
  std::size_t count = 0;
  // Assigning into the strings already there keeps their buffers.
  auto add = [&](std::string_view part) {
    if (count < parts.size()) parts[count].assign(part);
    else parts.emplace_back(part);
    ++count;
  };
  text = trim(text);
  if (text.empty()) {
    parts.clear();
    return;
  }
  int depth = 0;
  std::size_t start = 0;
  // With "r0, [r1, #4]" the first comma is at depth 0 and the second at depth 1, giving "r0" and
  // "[r1, #4]".
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '[' || c == '(' || c == '{') {
      ++depth;
    } else if ((c == ']' || c == ')' || c == '}') && depth > 0) {
      --depth;
    } else if (c == ',' && depth == 0) {
      add(trim(text.substr(start, i - start)));
      start = i + 1;
    }
  }
  add(trim(text.substr(start)));
  // Drops the strings left over from an earlier, longer list.
  parts.resize(count);
}

}  // namespace glimra_host
