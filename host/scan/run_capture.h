// What the plug-in did in one session, kept for the results: the text it
// printed apart from each run code's, and for each run code the text it
// printed and the items whose colour it changed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/kernel/database.h"
#include "host/kernel/kernel.h"

namespace glimra_host::scan {

struct ColourChange {
  std::uint64_t address = 0;  // the item's start
  std::uint32_t colour = 0;   // its colour after the run; no_colour when the run removed it
};

struct RunRecord {
  std::uint64_t code = 0;
  std::string output;
  std::vector<ColourChange> colour_changes;  // in address order
};

class RunCapture {
 public:
  RunCapture() = default;
  RunCapture(const RunCapture&) = delete;
  RunCapture& operator=(const RunCapture&) = delete;

  // The session's output: every piece goes to the banner (outside a run) or
  // to the current run's text, and to `also` when it is set (the one run's
  // standard output). The sink refers to this capture, which must outlive it.
  OutputSink sink(OutputSink also = nullptr);

  // Around one run code: begin_run notes the items' colours when
  // `colours` is true, end_run then lists those the run changed.
  void begin_run(std::uint64_t code, const Database& db, bool colours);
  void end_run(const Database& db);

  // What the start and stop operations printed, and the runs in order.
  const std::string& banner() const { return banner_; }
  const std::vector<RunRecord>& runs() const { return runs_; }

 private:
  std::string banner_;
  std::vector<RunRecord> runs_;
  std::string* into_ = &banner_;
  bool colours_ = false;
  std::vector<std::uint32_t> before_;  // the items' colours when the run began
};

}  // namespace glimra_host::scan
