#include "host/views/views.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <iostream>
#include <streambuf>
#include <unordered_map>

#include "host/files/removal_on_signal.h"
#include "host/files/output_target.h"
#include "host/views/html_view.h"
#include "host/views/listing_view.h"

namespace glimra_host {

// ---- Colours and texts ----

Rgb screen_colour(std::uint32_t bbggrr) {
  Rgb rgb;
  rgb.red = static_cast<std::uint8_t>(bbggrr & 0xFF);
  rgb.green = static_cast<std::uint8_t>((bbggrr >> 8) & 0xFF);
  rgb.blue = static_cast<std::uint8_t>((bbggrr >> 16) & 0xFF);
  return rgb;
}

std::string css_hex(Rgb rgb) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", rgb.red, rgb.green, rgb.blue);
  return text;
}

bool is_dark(Rgb rgb) {
  // Relative luminance as the web's contrast guidelines define it; below
  // about 0.179 white text has the higher contrast ratio, above it black.
  auto linear = [](std::uint8_t channel) {
    double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  double luminance = 0.2126 * linear(rgb.red) + 0.7152 * linear(rgb.green) + 0.0722 * linear(rgb.blue);
  return luminance < 0.179;
}

std::string colour_code(std::uint32_t colour) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%06x", static_cast<unsigned>(colour));
  return text;
}

namespace {

// Length of the well-formed UTF-8 sequence that starts at s[i] (the byte
// ranges of the Unicode standard's table of well-formed sequences), or 0 when
// the bytes there are not one. Sets `code_point`.
std::size_t utf8_sequence(std::string_view s, std::size_t i, char32_t& code_point) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char lead = byte(i);
  std::size_t length = 0;
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) second_low = 0xA0;   // no overlong forms
    if (lead == 0xED) second_high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) second_low = 0x90;   // no overlong forms
    if (lead == 0xF4) second_high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (s.size() - i < length) return 0;
  if (byte(i + 1) < second_low || byte(i + 1) > second_high) return 0;
  for (std::size_t k = 2; k < length; ++k)
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  char32_t value = lead & (0xFF >> (length + 1));
  for (std::size_t k = 1; k < length; ++k) value = (value << 6) | (byte(i + k) & 0x3F);
  code_point = value;
  return length;
}

// Characters that are valid but invisible or that reorder the text around
// them: shown as escapes so a name cannot hide or disguise what it holds.
bool is_hidden_character(char32_t c) {
  return (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x180E || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x2069) || c == 0xFEFF;
}

}  // namespace

std::string visible_text(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte == '\\') {
      out += "\\\\";
      ++i;
    } else if (byte >= 0x20 && byte < 0x7F) {
      out += static_cast<char>(byte);
      ++i;
    } else if (byte < 0x80) {
      out += "\\x";
      out += digits[byte >> 4];
      out += digits[byte & 0xF];
      ++i;
    } else {
      char32_t code_point = 0;
      std::size_t length = utf8_sequence(bytes, i, code_point);
      if (length == 0) {
        out += "\\x";
        out += digits[byte >> 4];
        out += digits[byte & 0xF];
        ++i;
      } else if (is_hidden_character(code_point)) {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out += digits[(code_point >> shift) & 0xF];
        i += length;
      } else {
        out.append(bytes.substr(i, length));
        i += length;
      }
    }
  }
  return out;
}

std::string listing_address(const Database& db, std::uint64_t address) {
  char text[24];
  if (db.bits == 32) std::snprintf(text, sizeof text, "%08llx", static_cast<unsigned long long>(address));
  else std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(address));
  return text;
}

std::string hex_address(std::uint64_t address) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(address));
  return text;
}

std::string group_digits(std::uint64_t n) {
  std::string plain = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    if (i > 0 && (plain.size() - i) % 3 == 0) out += ',';
    out += plain[i];
  }
  return out;
}

ColourSummary summarise_colours(const Database& db) {
  ColourSummary summary;
  std::unordered_map<std::uint32_t, std::size_t> slot;  // colour -> index in summary.colours
  for (std::size_t i = 0; i < db.items.size(); ++i) {
    std::uint32_t colour = db.items[i].colour;
    if (colour == no_colour) {
      ++summary.uncoloured;
      continue;
    }
    auto [it, added] = slot.try_emplace(colour, summary.colours.size());
    if (added) summary.colours.push_back({colour, 0, i});
    ++summary.colours[it->second].items;
  }
  std::sort(summary.colours.begin(), summary.colours.end(), [](const ColourCount& a, const ColourCount& b) {
    if (a.items != b.items) return a.items > b.items;
    return a.colour < b.colour;
  });
  return summary;
}

// ---- Writing a view to its file ----

namespace {

// A stream buffer over a file descriptor that remembers the first write error.
class DescriptorBuffer : public std::streambuf {
 public:
  explicit DescriptorBuffer(int fd) : fd_(fd) { setp(buffer_, buffer_ + sizeof buffer_); }
  int error() const { return error_; }

 protected:
  int_type overflow(int_type ch) override {
    if (!drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(ch);
      pbump(1);
    }
    return traits_type::not_eof(ch);
  }
  int sync() override { return drain() ? 0 : -1; }

 private:
  bool drain() {
    const char* at = pbase();
    std::size_t left = static_cast<std::size_t>(pptr() - pbase());
    setp(buffer_, buffer_ + sizeof buffer_);
    if (error_ != 0) return false;
    while (left > 0) {
      ssize_t written = ::write(fd_, at, left);
      if (written < 0) {
        if (errno == EINTR) continue;
        error_ = errno;
        return false;
      }
      at += written;
      left -= static_cast<std::size_t>(written);
    }
    return true;
  }

  int fd_;
  int error_ = 0;
  char buffer_[1 << 16];
};

// While alive, a write to a pipe or FIFO whose reader has gone fails with
// EPIPE instead of killing the process with SIGPIPE; a SIGPIPE raised meanwhile
// is taken off the pending set before the old signal mask comes back.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&pipe_only_);
    sigaddset(&pipe_only_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_only_, &previous_);
  }
  ~SigpipeBlock() {
    sigset_t pending;
    sigpending(&pending);
    if (!was_pending_ && sigismember(&pending, SIGPIPE) == 1) {
      timespec no_wait{0, 0};
      sigtimedwait(&pipe_only_, nullptr, &no_wait);
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  sigset_t pipe_only_;
  sigset_t previous_;
  bool was_pending_ = false;
};

std::string failure(const std::string& path, const std::string& what) {
  return path + ": cannot write the view: " + what;
}

mode_t new_file_mode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

using Render = std::function<void(std::ostream& out, bool terminal)>;

// Renders into an open descriptor; false (with `error`) on a write error or
// an exception from rendering.
bool render_to(int fd, const std::string& path, const Render& render, std::string& error) {
  DescriptorBuffer buffer(fd);
  std::ostream out(&buffer);
  try {
    render(out, isatty(fd) == 1);
  } catch (const std::exception& e) {
    error = failure(path, e.what());
    return false;
  }
  out.flush();
  if (buffer.error() != 0) {
    error = failure(path, std::strerror(buffer.error()));
    return false;
  }
  return true;
}

bool write_direct(const std::string& path, const OutputPlan& plan, const Render& render, std::string& error) {
  // What the output window printed comes first when both go to one terminal.
  std::fflush(stdout);
  std::cout.flush();
  SigpipeBlock block;
  int fd = open_write_through(plan);
  if (fd < 0) {
    error = failure(path, write_through_failure(plan, errno));
    return false;
  }
  bool ok = render_to(fd, path, render, error);
  if (::close(fd) != 0 && ok && errno != EINTR) {
    error = failure(path, std::strerror(errno));
    ok = false;
  }
  return ok;
}

bool write_replacing(const std::string& path, const std::string& target, const Render& render,
                     std::string& error) {
  mode_t mode = new_file_mode();
  struct stat existing;
  if (::stat(target.c_str(), &existing) == 0) mode = existing.st_mode & 07777;

  std::string temporary = target + ".tmp-XXXXXX";
  int slot = -1;  // removed if a signal ends the host half-way
  int fd = make_recorded_file(temporary, slot);
  if (fd < 0) {
    error = failure(path, std::strerror(errno));
    return false;
  }
  bool ok = render_to(fd, path, render, error);
  if (ok && (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0)) {
    error = failure(path, std::strerror(errno));
    ok = false;
  }
  if (::close(fd) != 0 && ok) {
    error = failure(path, std::strerror(errno));
    ok = false;
  }
  if (ok && ::rename(temporary.c_str(), target.c_str()) != 0) {
    error = failure(path, std::strerror(errno));
    ok = false;
  }
  if (!ok) remove_recorded(slot);
  if (!ok && slot < 0) ::unlink(temporary.c_str());
  if (ok) forget_recorded(slot);
  return ok;
}

bool write_view(const std::string& path, const Render& render, std::string& error) {
  if (path.empty()) {
    error = "cannot write a view to an empty file name";
    return false;
  }
  OutputPlan plan = plan_output(path);
  switch (plan.way) {
    case OutputWay::Refuse:
      error = failure(path, plan.directory ? "it is a directory" : plan.reason);
      return false;
    case OutputWay::WriteThrough: return write_direct(path, plan, render, error);
    case OutputWay::Replace: break;
  }
  return write_replacing(path, plan.target, render, error);
}

}  // namespace

bool write_html_view(const Database& db, const std::string& path, std::string& error) {
  return write_view(
      path, [&](std::ostream& out, bool) { render_html_view(db, out); }, error);
}

bool write_listing_view(const Database& db, const std::string& path, std::string& error) {
  return write_view(
      path, [&](std::ostream& out, bool terminal) { render_listing_view(db, out, terminal); }, error);
}

}  // namespace glimra_host
