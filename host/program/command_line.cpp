/*
 * Turns the arguments into a CommandLine in two stages, each stopping at its first problem with
 * one line in error. parse_command_line works without a database: it stores option values through
 * callbacks, reads --port and --base as numbers, then refuses combinations that make no sense
 * together. --cursor, --select and --view stay plain text until resolve_address_options, which
 * needs a successful parse and the opened database; it looks their addresses up and checks them,
 * and --base too, against the database's width.
 */
#include "host/program/command_line.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "host/kernel/database.h"
#include "host/listing/numbers.h"
#include "host/program/address_text.h"
#include "host/program/option_table.h"

namespace glimra_host {

namespace {

// Serves --base alone, which takes a number but no function name and so can be read before a
// database is open. The given text is kept beside the value for check_fits to quote; out is
// written only on success.
bool parse_address(const std::string& option, const std::string& text, AddressOption& out,
                   std::string& error) {
  auto value = parse_number(text);
  if (!value) {
    error = bad_value_message(option, text, "an address (0x and hexadecimal digits, or decimal digits)");
    return false;
  }
  out.value = *value;
  out.text = text;
  return true;
}

// An option that was not given passes, so the caller can chain the checks without testing each one
// first.
bool check_fits(const char* option, const std::optional<AddressOption>& address, unsigned bits,
                const std::string& database, std::string& error) {
  if (!address || fits_width(address->value, bits)) return true;
  error = std::string(option) + ": " + address->text + " does not fit the " + std::to_string(bits) +
          "-bit addresses of " + database;
  return false;
}

// --port N: a TCP port, 1 to 65535, in decimal.
bool parse_port(const std::string& text, std::optional<std::uint16_t>& port, std::string& error) {
  unsigned value = 0;
  auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit, so "80x" is caught by the end test,
  // and an empty text or a number too large for unsigned by failure. The range test must come
  // before the narrowing below: 65536 cast to 16 bits would become port 0.
  if (failure != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) {
    error = bad_value_message("--port", text, "a port number from 1 to 65535");
    return false;
  }
  port = static_cast<std::uint16_t>(value);
  return true;
}

// The interactive host runs commands as the page asks, and shows the listing
// itself: run codes and the views of a batch run have no place beside it.
bool check_serve_options(const CommandLine& line, std::string& error) {
  if (line.port && !line.serve) {
    error = "--port needs --serve";
    return false;
  }
  // From here on --serve is set, so each option found below is one that conflicts with it.
  if (!line.serve) return true;
  if (line.run_codes_given) {
    error = "--serve takes no run codes (the page runs them)";
    return false;
  }
  if (line.json) {
    error = "--json cannot be given with --serve (its results are those of a run of run codes)";
    return false;
  }
  for (const auto& [given, name] :
       {std::pair{line.html.has_value(), "--html"}, std::pair{line.listing.has_value(), "--listing"},
        std::pair{line.view_text.has_value(), "--view"}}) {
    if (given) {
      error = std::string(name) + " cannot be given with --serve (the page shows the listing)";
      return false;
    }
  }
  return true;
}

}  // namespace

// The digits are read without their sign and the sign is applied last, modulo 2^64: "-1" gives
// magnitude 1, and 0 - 1 wraps to 0xffffffffffffffff. An empty text, a lone "-" and "+5" are
// refused.
std::optional<std::uint64_t> parse_run_code(const std::string& text) {
  std::string_view digits = text;
  bool negative = !digits.empty() && digits[0] == '-';
  if (negative) digits.remove_prefix(1);
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t magnitude = 0;
  auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  // All characters are digits by now, so what fails here is a magnitude above 2^64 - 1, such as
  // 18446744073709551616.
  if (failure != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return negative ? 0 - magnitude : magnitude;
}

bool parse_command_line(const std::vector<std::string>& args, CommandLine& line, std::string& error) {
  // Starts from the defaults so that nothing of an earlier parse survives in line.
  line = CommandLine{};
  bool have_database = false;
  auto take_option = [&](Option id, const std::string& value, std::string& problem) {
    switch (id) {
      case Option::Plugin: line.plugin = value; break;
      case Option::PluginsDir: line.plugins_dir = value; break;
      case Option::Rules: line.rules = value; break;
      case Option::Save: line.save = value; break;
      case Option::Raw: line.raw_arch = value; break;
      case Option::Html: line.html = value; break;
      case Option::Listing: line.listing = value; break;
      case Option::Cursor: line.cursor_text = value; break;
      case Option::Select: line.select_text = value; break;
      case Option::View: line.view_text = value; break;
      case Option::JsonResults: line.json = value; break;
      case Option::WithOutput: line.with_output = true; break;
      case Option::WithColours: line.with_colours = true; break;
      case Option::Hints: line.hints = true; break;
      case Option::Serve: line.serve = true; break;
      case Option::Port: return parse_port(value, line.port, problem);
      case Option::Base: return parse_address("--base", value, line.base.emplace(), problem);
      case Option::Help: line.help = true; break;
      case Option::Version: line.version = true; break;
      default: break;  // not an option of this mode: parse_arguments refuses it
    }
    return true;
  };
  auto take_database = [&](const std::string& arg, std::string& problem) {
    if (have_database) {
      problem = "unexpected argument \"" + arg + "\" after the database " + line.database +
                " (run codes follow --)";
      return false;
    }
    line.database = arg;
    have_database = true;
    return true;
  };
  ModeArguments rest;
  if (!parse_arguments(args, Mode::Run, take_option, take_database, rest, error)) return false;
  line.run_codes = std::move(rest.run_codes);
  line.run_codes_given = rest.run_codes_given;
  // --help and --version need no database, but the combination checks below still apply to them.
  if (!have_database && !line.help && !line.version) {
    error = "no database given (usage: glimra-host [OPTIONS] DATABASE [OPTIONS] [-- RUN_CODE ...])";
    return false;
  }
  if (line.rules && line.plugins_dir) {
    error = rules_with_plugins_dir;
    return false;
  }
  if (line.base && !line.raw_arch) {
    error = "--base needs --raw";
    return false;
  }
  if (!check_serve_options(line, error)) return false;
  for (const auto& [given, name] :
       {std::pair{line.with_output, "--with-output"}, std::pair{line.with_colours, "--with-colours"}}) {
    if (given && !line.json) {
      error = std::string(name) + " needs --json";
      return false;
    }
  }
  if (line.view_text && !line.html && !line.listing) {
    error = "--view needs --html or --listing";
    return false;
  }
  return true;
}

bool resolve_address_options(CommandLine& line, const Database& db, std::string& error) {
  std::string why;
  // Reads why at the moment it is called, so it belongs directly after the resolve call that set
  // it.
  auto fail = [&](const char* option) {
    error = std::string(option) + ": " + why;
    return false;
  };
  if (line.cursor_text) {
    auto address = resolve_address(db, *line.cursor_text, BareDigits::Decimal, why);
    if (!address) return fail("--cursor");
    line.cursor = AddressOption{*address, *line.cursor_text};
  }
  auto range_option = [&](const char* option, const std::optional<std::string>& text,
                          std::optional<AddressOption>& start, std::optional<AddressOption>& end) {
    if (!text) return true;
    auto range = resolve_range(db, *text, BareDigits::Decimal, why);
    if (!range) return fail(option);
    // For "0x1000-0x2000" the dash is at 6, so the start keeps "0x1000" and the end "0x2000", and
    // a width error quotes only the end at fault. A function's name is not split, and both ends
    // keep the whole name.
    const bool split = range->dash != std::string_view::npos;
    start = AddressOption{range->start, split ? text->substr(0, range->dash) : *text};
    end = AddressOption{range->end, split ? text->substr(range->dash + 1) : *text};
    return true;
  };
  if (!range_option("--select", line.select_text, line.select_start, line.select_end) ||
      !range_option("--view", line.view_text, line.view_start, line.view_end))
    return false;
  // --base was parsed long before, but only now is there a width to test it against.
  return check_fits("--cursor", line.cursor, db.bits, line.database, error) &&
         check_fits("--select", line.select_start, db.bits, line.database, error) &&
         check_fits("--select", line.select_end, db.bits, line.database, error) &&
         check_fits("--view", line.view_start, db.bits, line.database, error) &&
         check_fits("--view", line.view_end, db.bits, line.database, error) &&
         check_fits("--base", line.base, db.bits, line.database, error);
}

}  // namespace glimra_host
