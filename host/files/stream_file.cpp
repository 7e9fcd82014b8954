/*
 * Lets code that draws into a std::ostream feed the text sink of replace_file_for. A 64 KiB stream
 * buffer passes each full piece on, and the flush at the end passes the rest. A refused piece
 * makes the write return false, and an exception from the drawing becomes the reason.
 */
#include "host/files/stream_file.h"

#include <exception>
#include <streambuf>

#include "host/files/file_replace.h"

namespace glimra_host {

namespace {

// A stream buffer that hands full buffers to a sink and stops at the first
// piece the sink refuses.
class SinkBuffer : public std::streambuf {
 public:
  explicit SinkBuffer(const TextSink& sink) : sink_(sink) { setp(buffer_, buffer_ + sizeof buffer_); }
  bool failed() const { return failed_; }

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
    std::string_view piece(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    // Only the pointers move, so piece still views the old bytes. After a refusal later pieces are
    // dropped here without calling the sink again.
    setp(buffer_, buffer_ + sizeof buffer_);
    if (!failed_ && !piece.empty() && !sink_(piece)) failed_ = true;
    return !failed_;
  }

  const TextSink& sink_;
  bool failed_ = false;
  char buffer_[1 << 16];
};

}  // namespace

bool write_stream_file(const std::string& path, const StreamRender& render, std::string& reason) {
  return replace_file_for(
      path,
      [&](const TextSink& sink, bool terminal, std::string& why) {
        SinkBuffer buffer(sink);
        std::ostream out(&buffer);
        try {
          render(out, terminal);
        } catch (const std::exception& e) {
          why = e.what();
          return false;
        }
        out.flush();
        return !buffer.failed();
      },
      reason);
}

}  // namespace glimra_host
