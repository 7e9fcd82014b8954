/*
 * Drives one plug-in from load to unload over a database that the kernel's session holds
 * meanwhile. load checks the file and its width, loads the kernel and then the plug-in, takes the
 * operand decoder out of the database and opens the session, after which database_ points at the
 * database behind it. The kernel gets the address of Callbacks as its context, and the static
 * functions cast it back. started_ gates run and stop, and the plug-in's handle gates unload.
 */
#include "host/program/plugin_session.h"

#include <utility>
#include <vector>

#include "host/kernel/database_handle.h"
#include "host/program/command_line.h"
#include "host/program/plugin_file_check.h"
#include "host/program/failure_handlers.h"
#include "sdk/kernel_seam.h"

namespace glimra_host {

// The host's side of the seam's callbacks: the output sink, and the
// database's own operand decoder, which stays on this side of the seam
// while the kernel holds the database.
struct PluginSession::Callbacks {
  std::function<void(std::string_view text)> output;
  std::function<void(std::uint64_t start, std::uint64_t size, std::vector<std::string>& out)> operands;
  // Members rather than locals of decode: the kernel receives pointers into both vectors, which
  // must outlive the call. The next decode overwrites them.
  std::vector<std::string> operand_texts;
  std::vector<glimra_text> operand_views;

  static void write(void* context, const char* bytes, std::size_t size) {
    auto& self = *static_cast<Callbacks*>(context);
    if (self.output) self.output(std::string_view(bytes, size));
  }

  static std::size_t decode(void* context, std::uint64_t start, std::uint64_t size,
                            const glimra_text** texts) {
    auto& self = *static_cast<Callbacks*>(context);
    self.operands(start, size, self.operand_texts);
    // The views are made after the decoder has filled every text, since a string that moves or
    // grows may change its data pointer.
    self.operand_views.resize(self.operand_texts.size());
    for (std::size_t i = 0; i < self.operand_texts.size(); ++i)
      self.operand_views[i] = glimra_text{self.operand_texts[i].data(), self.operand_texts[i].size()};
    *texts = self.operand_views.data();
    return self.operand_views.size();
  }
};

bool check_plugin_width(const std::string& plugin_path, unsigned database_bits,
                        const std::string& database_name, std::string& error) {
  if (!check_plugin_file(plugin_path, error)) return false;
  const unsigned plugin_bits = plugin_width(plugin_path);
  if (plugin_bits == database_bits) return true;
  error = plugin_path + ": the plug-in is built for " + std::to_string(plugin_bits) +
          "-bit addresses, the database " + database_name + " has " + std::to_string(database_bits) +
          "-bit addresses";
  return false;
}

PluginSession::PluginSession() : callbacks_(std::make_unique<Callbacks>()) {}

PluginSession::~PluginSession() { unload(); }

bool PluginSession::load(const std::string& plugin_path, Database& db, const std::string& database_name,
                         SessionSetup setup, std::string& error) {
  if (!check_plugin_width(plugin_path, db.bits, database_name, error)) return false;
  const int level = plugin_level(plugin_path);
  if (!load_kernel(default_kernel_path(level, db.bits), level, db.bits, kernel_, error)) return false;
  if (!load_plugin(plugin_path, plugin_, error)) {
    // Up to here db has only been read, so giving the kernel back is all the undoing a failed load
    // needs.
    unload_kernel(kernel_);
    return false;
  }
  callbacks_->output = std::move(setup.output);
  callbacks_->operands = std::move(db.lazy_operands);
  // A moved-from std::function has an unspecified state, so it is emptied explicitly before the
  // database is handed over.
  db.lazy_operands = nullptr;

  glimra_session_setup seam{};
  // These pointers lead into setup, which is gone once load returns; they hold for the
  // open_session call below.
  seam.plugins_dir = setup.plugins_dir.c_str();
  seam.host_dir = setup.host_dir.c_str();
  // Address 0 is a possible cursor, so a flag, not the value, says whether one was given.
  seam.has_cursor = setup.cursor.has_value();
  seam.cursor = setup.cursor.value_or(0);
  seam.has_selection = setup.selection.has_value();
  if (setup.selection) {
    seam.selection_start = setup.selection->start;
    seam.selection_end = setup.selection->end;
  }
  seam.output = glimra_output{callbacks_.get(), &Callbacks::write};
  if (callbacks_->operands) seam.operands = glimra_operand_source{callbacks_.get(), &Callbacks::decode};
  seam.host_call_failed = &host_call_failed;
  database_ = &database_behind(kernel_.open_session(database_handle(db), &seam));
  return true;
}

bool PluginSession::load_without_database(const std::string& plugin_path, SessionSetup setup,
                                          std::string& error) {
  Database empty;
  // Taking the width from the plug-in's own name makes the width comparison in load agree by
  // construction.
  empty.bits = plugin_width(plugin_path);
  return load(plugin_path, empty, "", std::move(setup), error);
}

// Each plug-in operation runs under PluginOperation: memory that runs out in
// the plug-in's code is the plug-in's to handle, while the host's own work
// between the calls keeps the host's new-handler.
bool PluginSession::start() {
  PluginOperation operation;
  // Any answer but PLUGIN_SKIP counts as started. After a skip, term is not called either.
  started_ = plugin_.descriptor->init() != PLUGIN_SKIP;
  return started_;
}

void PluginSession::run(std::uint64_t code) {
  if (!started_) return;
  PluginOperation operation;
  if (plugin_.interface_level == 7) plugin_.descriptor->run.run7(run_code_ida7(code));
  else plugin_.descriptor->run.run6(run_code_ida6(code));
}

void PluginSession::set_view(std::uint64_t cursor, std::optional<SelectedRange> selection) {
  if (kernel_.set_view == nullptr) return;
  kernel_.set_view(cursor, selection.has_value(), selection ? selection->start : 0,
                   selection ? selection->end : 0);
}

void PluginSession::stop() {
  if (!started_) return;
  // Cleared before term is called, so a later stop, such as the one in unload or the destructor,
  // does not end the plug-in twice.
  started_ = false;
  PluginOperation operation;
  plugin_.descriptor->term();
}

void PluginSession::unload() {
  // A null handle means that load failed, was not called, or was already undone, which makes
  // repeated calls harmless.
  if (plugin_.handle == nullptr) return;
  // term is code inside the library, so it has to run before the library is closed.
  stop();
  unload_plugin(plugin_);
  // The database's own decoder again, for the views and the save that read
  // it after the plug-in.
  if (callbacks_->operands) database_->lazy_operands = std::move(callbacks_->operands);
}

}  // namespace glimra_host
