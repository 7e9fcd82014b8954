#include "host/program/command_line.h"

#include <algorithm>
#include <charconv>

#include "host/listing/numbers.h"
#include "host/program/option_table.h"
#include "host/program/run_code_names.h"

namespace glimra_host {

namespace {

const char* const raw_architectures[] = {"x86", "x86-64", "arm", "thumb", "aarch64", "mips", "mipsel"};

bool parse_address(const std::string& option, const std::string& text, AddressOption& out,
                   std::string& error) {
  auto value = parse_number(text);
  if (!value) {
    error = option + ": \"" + text + "\" is not an address (0x and hexadecimal digits, or decimal digits)";
    return false;
  }
  out.value = *value;
  out.text = text;
  return true;
}

bool check_fits(const char* option, const std::optional<AddressOption>& address, unsigned bits,
                const std::string& database, std::string& error) {
  if (!address || fits_width(address->value, bits)) return true;
  error = std::string(option) + ": " + address->text + " does not fit the " + std::to_string(bits) +
          "-bit addresses of " + database;
  return false;
}

}  // namespace

std::optional<std::uint64_t> parse_run_code(const std::string& text) {
  std::string_view digits = text;
  bool negative = !digits.empty() && digits[0] == '-';
  if (negative) digits.remove_prefix(1);
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t magnitude = 0;
  auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (failure != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return negative ? 0 - magnitude : magnitude;
}

bool parse_command_line(const std::vector<std::string>& args, CommandLine& line, std::string& error) {
  line = CommandLine{};
  bool have_database = false;
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg.size() < 2 || arg[0] != '-') {
      if (have_database) {
        error = "unexpected argument \"" + arg + "\" after the database " + line.database +
                " (run codes follow --)";
        return false;
      }
      line.database = arg;
      have_database = true;
      continue;
    }
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size() || args[i + 1] == "--") {
        error = arg + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    auto once = [&](bool given) {
      if (given) error = arg + " is given twice";
      return !given;
    };
    std::string text;
    if (arg == "--plugin" || arg == "--plugins-dir" || arg == "--save" || arg == "--html" ||
        arg == "--listing" || arg == "--raw" || arg == "--rules") {
      std::optional<std::string>& slot = arg == "--plugin"        ? line.plugin
                                         : arg == "--plugins-dir" ? line.plugins_dir
                                         : arg == "--save"        ? line.save
                                         : arg == "--html"        ? line.html
                                         : arg == "--listing"     ? line.listing
                                         : arg == "--rules"       ? line.rules
                                                                  : line.raw_arch;
      if (!once(slot.has_value()) || !value(text)) return false;
      if (text.empty()) {
        error = arg + " needs a non-empty value";
        return false;
      }
      slot = text;
    } else if (arg == "--cursor" || arg == "--base") {
      std::optional<AddressOption>& slot = arg == "--cursor" ? line.cursor : line.base;
      AddressOption address;
      if (!once(slot.has_value()) || !value(text) || !parse_address(arg, text, address, error)) return false;
      slot = address;
    } else if (arg == "--select") {
      if (!once(line.select_start.has_value()) || !value(text)) return false;
      std::size_t dash = text.find('-');
      if (dash == std::string::npos) {
        error = "--select: \"" + text + "\" is not a range START-END";
        return false;
      }
      AddressOption start;
      AddressOption end;
      if (!parse_address(arg, text.substr(0, dash), start, error) ||
          !parse_address(arg, text.substr(dash + 1), end, error))
        return false;
      line.select_start = start;
      line.select_end = end;
    } else if (arg == "--help" || arg == "-h") {
      line.help = true;
    } else if (arg == "--version") {
      line.version = true;
    } else {
      error = unknown_option_message(arg);
      return false;
    }
  }
  for (; i < args.size(); ++i) {
    auto code = run_code_from_text(args[i]);
    if (!code) {
      error = bad_run_code_message(args[i]);
      return false;
    }
    line.run_codes.push_back(*code);
  }
  if (!have_database && !line.help && !line.version) {
    error = "no database given (usage: glimra-host [OPTIONS] DATABASE [OPTIONS] [-- RUN_CODE ...])";
    return false;
  }
  if (line.raw_arch && std::find(std::begin(raw_architectures), std::end(raw_architectures),
                                 *line.raw_arch) == std::end(raw_architectures)) {
    error = "--raw: unknown architecture \"" + *line.raw_arch +
            "\" (x86, x86-64, arm, thumb, aarch64, mips, mipsel)";
    return false;
  }
  if (line.rules && line.plugins_dir) {
    error = "--rules and --plugins-dir cannot be given together (--rules makes the plug-in directory)";
    return false;
  }
  if (line.base && !line.raw_arch) {
    error = "--base needs --raw";
    return false;
  }
  return true;
}

bool check_address_options(const CommandLine& line, unsigned bits, std::string& error) {
  return check_fits("--cursor", line.cursor, bits, line.database, error) &&
         check_fits("--select", line.select_start, bits, line.database, error) &&
         check_fits("--select", line.select_end, bits, line.database, error) &&
         check_fits("--base", line.base, bits, line.database, error);
}

}  // namespace glimra_host
