#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "accounts/authenticator.h"
#include "answers/answer_engine.h"
#include "common/result.h"
#include "http/router.h"
#include "live/session_store.h"
#include "realtime/server.h"
#include "speech/recognizer.h"
#include "storage/database.h"

// The "/interview", "/practice" and "/quick-ask" namespaces: who may join, starting,
// pausing and stopping sessions, the audio and questions they receive, the answers they
// stream back, and the metering of their time against the prepaid balance.
//
// Threads. Socket handlers run on the realtime server's connection strands and only hand
// work on. Session control (joining, start, pause, resume, stop, the metering tick, dropped
// connections, force-close) runs on one control thread, so those steps never interleave.
// Each session also has an audio strand (recognition) and a reply strand (answers) on a
// worker pool, so a long answer never holds up the transcript or the metering.
namespace quillbay::server::live {

// What the sessions use; everything must outlive the LiveSessions.
struct LiveServices {
  storage::Database& database;
  const accounts::Authenticator& authenticator;
  speech::Recognizer& recognizer;
  answers::AnswerEngine& answers;
};

// Writes the history record of a finished session, in the transaction that closes it.
Status record_in_history(storage::Connection& db, const FinishedSession& session);

// Closes and records the sessions a crash left open; returns how many there were.
Result<std::size_t> recover_sessions(storage::Database& database);

class LiveSessions {
 public:
  // Registers the three namespaces on `realtime` (before it serves) and starts metering;
  // `workers` threads recognise speech and write answers.
  LiveSessions(LiveServices services, realtime::Server& realtime, unsigned workers);
  // Ends every running session (see shutdown) and joins the threads.
  ~LiveSessions();
  LiveSessions(const LiveSessions&) = delete;
  LiveSessions& operator=(const LiveSessions&) = delete;

  // Registers POST /api/interview/force-close-active/{userId}. The router must not outlive
  // this object.
  void add_routes(http::Router& router, const accounts::Authenticator& authenticator);

  // Ends all of the user's running sessions, in every namespace, as ended by the system
  // and recorded; returns how many there were. Any thread.
  Result<std::size_t> force_close(const std::string& user_id);

  // Ends every running session as ended by the system, charged and recorded (the server is
  // stopping). Any thread; returns once that is done. Later starts are refused.
  void shutdown();

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillbay::server::live
