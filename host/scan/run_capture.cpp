/*
 * Sorts a session's printed text by moving one pointer, into_, between the banner and the current
 * run's record, so each begin_run needs its end_run before the next.
 */
#include "host/scan/run_capture.h"

namespace glimra_host::scan {

OutputSink RunCapture::sink(OutputSink also) {
  return [this, also = std::move(also)](std::string_view piece) {
    into_->append(piece);
    if (also) also(piece);
  };
}

void RunCapture::begin_run(std::uint64_t code, const Database& db, bool colours) {
  RunRecord& run = runs_.emplace_back();
  run.code = code;
  // Growing runs_ may move its records, so the pointer is taken after the new one is added.
  into_ = &run.output;
  colours_ = colours;
  before_.clear();
  if (!colours) return;
  before_.reserve(db.items.size());
  for (const auto& item : db.items) before_.push_back(item.colour);
}

void RunCapture::end_run(const Database& db) {
  RunRecord& run = runs_.back();
  // The plug-in changes colours only, never the items themselves.
  if (colours_ && before_.size() == db.items.size())
    for (std::size_t i = 0; i < db.items.size(); ++i)
      if (db.items[i].colour != before_[i])
        run.colour_changes.push_back({db.items[i].start, db.items[i].colour});
  // Assigning a new vector drops the colour list's storage, which clear() would keep.
  before_ = std::vector<std::uint32_t>();
  into_ = &banner_;  // anything the stop operation prints
}

}  // namespace glimra_host::scan
