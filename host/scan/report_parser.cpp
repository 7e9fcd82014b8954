/*
 * Turns the text a run printed into a RunReport in one forward pass. At each position
 * parse_run_output tries the operands header, the frequency table and an address block in turn,
 * and keeps the line as a message when none fits. The table and block parsers move the position
 * only on success, so text they refuse is read again line by line. Each message also goes through
 * stopped_reason, which picks out the line saying that a run code stopped.
 */
#include "host/scan/report_parser.h"

#include <cctype>
#include <charconv>

namespace glimra_host::scan {

namespace {

constexpr std::string_view different_operands_header = "+ [Different Operands]\n";
constexpr std::string_view table_header = " [Mnemonic]";

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The whole of text must be digits of the base: "12a" in base 10, a sign, an empty string or a
// value past 64 bits gives no number rather than a partial one.
std::optional<std::uint64_t> to_number(std::string_view text, int base) {
  std::uint64_t value = 0;
  if (text.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// An address as the reports print it: "%#llx" or "%#08x" (which prints 0
// without the "0x").
std::optional<std::uint64_t> to_address(std::string_view text) {
  // from_chars takes no "0x" in base 16, so the prefix goes first: "0x401000" is read as 401000. A
  // bare "0x" keeps it and is refused at the x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  return to_number(text, 16);
}

std::vector<std::string_view> split_blanks(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_blank(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !is_blank(line[i])) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// Parses a block starting at pos; on success sets pos past its trailer.
std::optional<AddressBlock> parse_block(std::string_view text, std::size_t& pos) {
  std::size_t line_end = text.find('\n', pos);
  std::string_view line = text.substr(pos, line_end == std::string_view::npos ? text.npos : line_end - pos);
  if (line.substr(0, 2) != "+ ") return std::nullopt;
  // The header's last "[digits] = { " ends the name, which may hold brackets.
  std::size_t marker = line.rfind("] = { ");
  if (marker == std::string_view::npos) return std::nullopt;
  // Walks back over the count's digits: in "+ mov[2] = { " marker is 7 and open stops at 6, so the
  // name is the 3 characters from 2. An open of 2 is refused below, as the name's length, open -
  // 3, would wrap below zero.
  std::size_t open = marker;
  while (open > 2 && is_digit(line[open - 1])) --open;
  if (open == marker || open <= 2 || line[open - 1] != '[') return std::nullopt;
  auto count = to_number(line.substr(open, marker - open), 10);
  if (!count) return std::nullopt;
  AddressBlock block;
  block.name = std::string(line.substr(2, open - 1 - 2));
  block.count = *count;
  std::size_t i = pos + marker + 6;
  for (;;) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\n' || text[i] == ',')) ++i;
    // Only "};" ends the block. At the end of the text, or at a character that starts no address,
    // the piece taken below is empty and to_address refuses it, which fails the whole block and
    // ends the loop.
    if (text.substr(i, 2) == "};") break;
    std::size_t start = i;
    while (i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])) != 0) ++i;
    if (i > start && i < text.size() && (text[i] == 'x' || text[i] == 'X')) {
      ++i;
      while (i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])) != 0) ++i;
    }
    auto address = to_address(text.substr(start, i - start));
    if (!address) return std::nullopt;
    block.addresses.push_back(*address);
  }
  i += 2;
  if (text.substr(i, 1) == "\n") ++i;
  if (text.substr(i, 1) == "\n") ++i;
  pos = i;
  return block;
}

// Parses the frequency table starting at pos; on success sets pos past its
// last row.
std::optional<MnemonicTable> parse_table(std::string_view text, std::size_t& pos) {
  std::vector<std::string_view> lines;
  std::size_t i = pos;
  while (i < text.size()) {
    std::size_t end = text.find('\n', i);
    if (end == std::string_view::npos) break;
    lines.push_back(text.substr(i, end - i));
    i = end + 1;
  }
  if (lines.size() < 4) return std::nullopt;
  auto totals = split_blanks(lines[2]);
  if (totals.size() != 6 || totals[0] != "T:" || totals[2] != "T:" || totals[4] != "T:") return std::nullopt;
  MnemonicTable table;
  auto distinct = to_number(totals[1], 10);
  auto total = to_number(totals[3], 10);
  if (!distinct || !total) return std::nullopt;
  table.distinct = *distinct;
  table.total = *total;
  // next follows the accepted lines, each with its line feed, and starts after the four heading
  // lines; of these only the third, the totals, is checked here.
  std::size_t next = pos;
  for (std::size_t k = 0; k < 4; ++k) next += lines[k].size() + 1;
  // Ends after distinct rows, or sooner at a line that is not a row. next then still points at
  // that line, which the caller reads as something else, and the table keeps the rows before it.
  for (std::size_t k = 4; k < lines.size() && table.rows.size() < table.distinct; ++k) {
    std::string_view row = lines[k];
    if (row.empty() || row[0] != ' ') break;
    // " %-36s %-16llu %-.4f": the mnemonic is whatever stands before the
    // last two fields.
    std::size_t cut = row.find_last_not_of(' ');
    std::size_t percent_start = row.find_last_of(' ', cut);
    if (cut == std::string_view::npos || percent_start == std::string_view::npos) break;
    // Fields are cut from the right because a mnemonic may hold blanks: in " rep movsb 12 66.6667"
    // percent_start is 13, count_end 12, count_start 10 and name_end 9, so the 9 characters from 1
    // give "rep movsb".
    std::size_t count_end = row.find_last_not_of(' ', percent_start);
    std::size_t count_start = row.find_last_of(' ', count_end);
    if (count_end == std::string_view::npos || count_start == std::string_view::npos || count_start == 0)
      break;
    auto count = to_number(row.substr(count_start + 1, count_end - count_start), 10);
    if (!count) break;
    std::size_t name_end = row.find_last_not_of(' ', count_start);
    TableRow parsed;
    parsed.mnemonic = name_end == 0 || name_end == std::string_view::npos
                          ? std::string()
                          : std::string(row.substr(1, name_end));
    parsed.count = *count;
    parsed.percentage = std::string(row.substr(percent_start + 1, cut - percent_start));
    table.rows.push_back(std::move(parsed));
    next += row.size() + 1;
  }
  pos = next;
  return table;
}

}  // namespace

// The reason of a "+ NAME - run code N stopped[: REASON]." line, or unset
// when the line is not one.
std::optional<std::string> stopped_reason(std::string_view line) {
  constexpr std::string_view marker = " - run code ";
  if (line.substr(0, 2) != "+ " || line.empty() || line.back() != '.') return std::nullopt;
  std::size_t at = line.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(at + marker.size());
  std::size_t digits = rest.substr(0, 1) == "-" ? 1 : 0;
  const std::size_t first = digits;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  if (digits == first) return std::nullopt;
  // The full stop is always left to cut, since it is no digit and the scan above stops before it.
  // "3 stopped: no input." becomes " stopped: no input", whose reason is "no input".
  rest.remove_prefix(digits);
  rest.remove_suffix(1);  // the full stop
  if (rest == " stopped") return std::string();
  constexpr std::string_view with_reason = " stopped: ";
  if (rest.substr(0, with_reason.size()) == with_reason) return std::string(rest.substr(with_reason.size()));
  return std::nullopt;
}

RunReport parse_run_output(std::string_view text) {
  RunReport report;
  // Holds from the operands header to the next block or non-empty message; blank lines and a table
  // in between leave it set.
  bool after_different_operands = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Tested first because parse_block would refuse this line for want of "] = { " and it would
    // end up among the messages.
    if (text.substr(pos, different_operands_header.size()) == different_operands_header) {
      after_different_operands = true;
      ++report.different_operands_headers;
      pos += different_operands_header.size();
      continue;
    }
    if (text.substr(pos, table_header.size()) == table_header && !report.table) {
      std::size_t at = pos;
      if (auto table = parse_table(text, at)) {
        report.table = std::move(*table);
        pos = at;
        continue;
      }
    }
    std::size_t at = pos;
    if (auto block = parse_block(text, at)) {
      block->different_operands = after_different_operands;
      block->section = report.different_operands_headers;
      after_different_operands = false;
      report.blocks.push_back(std::move(*block));
      pos = at;
      continue;
    }
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    if (end > pos) {
      report.messages.emplace_back(text.substr(pos, end - pos));
      // A stop line starts with "+ " as a block does but has no block header's "] = { ", so it
      // arrives here as a message. With several, the last reason stays.
      if (auto reason = stopped_reason(report.messages.back())) report.stopped = std::move(reason);
      after_different_operands = false;
    }
    pos = end + 1;
  }
  return report;
}

}  // namespace glimra_host::scan
