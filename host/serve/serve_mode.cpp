/*
 * Runs one session through to its exit status: loads and starts the plug-in, publishes the first
 * colours, then serves until a quit. The calling thread drives the plug-in and takes jobs one at a
 * time from the command queue, setting each job's answer when it is done. The page server is given
 * pointers to the database, decoder, colours, output window and queue, so these are declared
 * before it and outlive it. The server is stopped before the plug-in.
 */
#include "host/serve/serve_mode.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <utility>

#include "host/listing/listing_writer.h"
#include "host/program/failure_handlers.h"
#include "host/program/host_problem.h"
#include "host/program/rules_option.h"
#include "host/program/standard_output.h"
#include "host/serve/access_token.h"
#include "host/serve/colour_snapshot.h"
#include "host/serve/command_queue.h"
#include "host/serve/output_window.h"
#include "host/serve/page_server.h"
#include "host/serve/shared_decoder.h"

namespace glimra_host {

namespace {

// SIGINT and SIGTERM, held in every thread and taken by one waiting thread,
// which turns them into the quit job: the plug-in's thread then ends the
// session as the page's quit does, never inside a signal handler.
class QuitOnSignal {
 public:
  explicit QuitOnSignal(CommandQueue& queue) {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    // A new thread inherits its creator's mask, so this comes before any thread is started here; a
    // thread with the signals unblocked could take SIGINT by its default action and end the
    // process without the final save.
    pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
    waiter_ = std::thread([this, &queue] {
      int signal_number = 0;
      sigwait(&signals_, &signal_number);
      if (finished_) return;
      Job job;
      job.kind = Job::Kind::Quit;
      queue.post(std::move(job));
    });
  }
  ~QuitOnSignal() {
    // Set before the signal is sent, so that the waiter, woken by this SIGTERM, returns without
    // posting a quit job.
    finished_ = true;
    pthread_kill(waiter_.native_handle(), SIGTERM);
    waiter_.join();
  }

 private:
  sigset_t signals_;
  sigset_t previous_;
  std::atomic<bool> finished_{false};
  std::thread waiter_;
};

void note_problem(const std::string& message) {
  std::string line = "glimra-host: " + shown_in_line(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

std::string json_error(const std::string& message) {
  std::string out;
  for (char c : message) {
    if (c == '"' || c == '\\') out += '\\';
    // Control bytes are dropped. The cast keeps the bytes of UTF-8 text, which would compare as
    // negative where char is signed.
    if (static_cast<unsigned char>(c) >= 0x20) out += c;
  }
  return "{\"error\":\"" + out + "\"}";
}

}  // namespace

int serve_database(const CommandLine& line, Database& db, const std::string& plugin_path,
                   SessionSetup setup) {
  auto token = make_access_token();
  if (!token) return host_problem("--serve: the system gives no random bytes for the page's token");
  if (db.items.size() > 0xFFFFFFFFu) return host_problem(line.database + ": too many items to serve");

  // Everything below runs threads: the signals are held from here on.
  CommandQueue queue;
  QuitOnSignal quit_on_signal(queue);

  // Done before the load, so that decodes made through the database take the same lock as those of
  // the request threads.
  std::shared_ptr<SharedDecoder> decoder = SharedDecoder::take_from(db);
  OutputWindow output;
  setup.output = [&output](std::string_view text) { output.print(text); };
  PageView view;
  // Read before setup is moved into the plug-in. Without --cursor the view starts at the entry
  // point, or at the lowest address when there is none.
  view.cursor = setup.cursor ? *setup.cursor : db.entry.value_or(db.low);
  view.selection = setup.selection;

  std::string error;
  PluginSession plugin;
  set_activity("loading the plug-in", plugin_path);
  if (!plugin.load(plugin_path, db, line.database, std::move(setup), error)) return host_problem(error);
  set_activity("starting the plug-in");
  plugin.start();
  flush_standard_output();

  PublishedColours colours;
  std::uint64_t version = 1;
  colours.publish(take_colour_snapshot(plugin.database(), version));

  PageServerSetup page;
  page.db = &plugin.database();
  page.decoder = decoder.get();
  page.colours = &colours;
  page.output = &output;
  page.queue = &queue;
  page.token = *token;
  page.database_name = line.database;
  page.can_save = line.save.has_value();
  page.view = view;
  PageServer server(std::move(page));
  if (!server.bind(line.port.value_or(0), error)) {
    plugin.unload();
    flush_standard_output();
    return host_problem((line.port ? "--port: " : "--serve: ") + error);
  }
  server.start();
  note_problem("serving " + line.database + " at http://127.0.0.1:" + std::to_string(server.port()) +
               "/?token=" + *token);

  set_activity("serving", line.database);
  for (bool quit = false; !quit;) {
    Job job = queue.next();
    JobAnswer answer;
    switch (job.kind) {
      case Job::Kind::Run: {
        server.set_running(true);
        plugin.set_view(job.cursor, job.selection);
        if (line.rules && !refresh_private_rules(*line.rules, error))
          note_problem(error + " (the command reads the copy made before)");
        set_activity("running run code", std::to_string(static_cast<std::int64_t>(job.code)));
        plugin.run(job.code);
        set_activity("serving", line.database);
        flush_standard_output();
        // Published before the answer is set, so that a page acting on the answer finds the
        // colours it names: the start published version 1, so the first run answers 2.
        colours.publish(take_colour_snapshot(plugin.database(), ++version));
        server.set_running(false);
        answer.text =
            "{\"version\":" + std::to_string(version) + ",\"output\":" + std::to_string(output.size()) + "}";
        break;
      }
      case Job::Kind::Save:
        if (!line.save) {
          answer = JobAnswer{409, "{\"error\":\"no --save FILE was given\"}"};
        } else if (!save_listing(plugin.database(), *line.save, error)) {
          // A failed save does not end the session; the save is tried again after the quit.
          note_problem(error);
          answer = JobAnswer{500, json_error(error)};
        } else {
          answer.text = "{\"saved\":true}";
        }
        break;
      case Job::Kind::Quit:
        answer.text = "{\"quit\":true}";
        quit = true;
        queue.close();
        break;
    }
    job.answer.set_value(std::move(answer));
  }
  // The request threads are given the plug-in's database, so they finish before the plug-in is
  // stopped and unloaded.
  server.stop();

  set_activity("stopping the plug-in");
  plugin.stop();
  plugin.unload();
  flush_standard_output();
  set_activity("saving", line.save.value_or(""));
  if (line.save && !save_listing(plugin.database(), *line.save, error)) return host_problem(error);
  return finish_standard_output(error) ? 0 : host_problem(error);
}

}  // namespace glimra_host
