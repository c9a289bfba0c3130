/*
 * Runs live sessions of three kinds (interview audio, practice segments, quick-ask chat) over
 * realtime namespaces, charging session time and keeping each conversation in the database. One
 * control thread owns the session table, the registry, the open-connection list, the meters, and
 * every start and end, and connection callbacks post their work to it. Each session has two
 * strands on the worker pool, one for speech recognition and one for answers, so a long answer
 * never holds up listening. routes_ lets connection threads find a connection's session without
 * the control thread. A one-second tick checkpoints charges and ends abandoned or exhausted
 * sessions.
 */
#include "live/live_sessions.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <ctime>
#include <future>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

#include "accounts/balance.h"
#include "accounts/credentials.h"
#include "answers/question_detector.h"
#include "companies/companies.h"
#include "history/session_history.h"
#include "http/envelope.h"
#include "live/interview_listener.h"
#include "live/meter.h"
#include "live/registry.h"
#include "profiles/profile_store.h"
#include "speech/audio_decoder.h"

namespace quillbay::server::live {
namespace {

using nlohmann::json;
using realtime::Socket;
using Strand = boost::asio::strand<boost::asio::thread_pool::executor_type>;

// How often running sessions are looked at: metering checkpoints, abandoned sessions.
constexpr std::chrono::milliseconds kTickInterval{1000};
// Audio handed to recognition but not yet heard, beyond which new chunks are dropped: a
// client sending faster than real time cannot grow the server's memory without bound.
constexpr std::size_t kMaxQueuedPcmBytes = 10 * 16000 * 2;  // 10 s
// The one `queued` counter means bytes for interviews, segments for practice and messages for
// quick-ask. A session has only one kind, so the units never mix.
constexpr std::size_t kMaxQueuedSegments = 6;               // practice files
constexpr std::size_t kMaxQueuedQuestions = 4;              // quick-ask messages
// Counted in bytes of the trimmed text, so a multibyte UTF-8 character counts more than once.
constexpr std::size_t kMaxQuestionChars = 4000;
// Earlier turns given to the answer engine with each question.
constexpr std::size_t kAnswerHistoryTurns = 10;

// Wall-clock milliseconds since the epoch, used both for metering and for the stored timestamps.
Millis now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// "2026-12-15T10:06:11.042Z"
std::string iso8601(Millis at) {
  // Whole seconds go through gmtime_r (UTC) and the remainder becomes the milliseconds: at =
  // 1000042 gives 1000 seconds and the suffix ".042Z".
  const std::time_t seconds = static_cast<std::time_t>(at / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  return fmt::format("{}.{:03}Z", std::string_view(text, length), at % 1000);
}

const char* namespace_of(SessionKind kind) {
  switch (kind) {
    case SessionKind::kInterview: return "/interview";
    case SessionKind::kPractice: return "/practice";
    case SessionKind::kQuickAsk: return "/quick-ask";
  }
  // Reached only by a value outside the enum, since the switch returns for every named kind.
  return "/interview";
}

// Why a session ends; decides its status and what its client is told.
enum class Ending {
  kStopped,    // the user's "session:stop"
  kExhausted,  // the balance ran out
  kReplaced,   // the user started another session of the kind from another connection
  kRestarted,  // the same connection started another one
  kForceClosed,
  kAbandoned,  // no connection came back within the grace period
  kServerStopping,
};

const char* status_of(Ending ending) {
  // Only the user's stop and a used-up balance count as completed; every other ending is recorded
  // as auto-terminated.
  return ending == Ending::kStopped || ending == Ending::kExhausted ? kStatusCompleted : kStatusAutoTerminated;
}

const char* reason_of(Ending ending) {
  switch (ending) {
    case Ending::kStopped: return "stopped";
    case Ending::kExhausted: return "balance exhausted";
    case Ending::kReplaced: return "replaced";
    case Ending::kRestarted: return "restarted";
    case Ending::kForceClosed: return "force-closed";
    case Ending::kAbandoned: return "abandoned";
    case Ending::kServerStopping: return "server stopping";
  }
  return "";
}

// What "session:start" asked for.
struct StartRequest {
  std::optional<std::string> profile_id;
  std::optional<std::string> company_id;
  std::string language = "es";
};

// An optional id member: a non-empty string, or null/absent/empty for none.
Result<std::optional<std::string>> optional_id(const json& payload, const char* name) {
  // Absent and null are treated alike, and an empty string also means none. For example,
  // {"profileId": ""} gives no id, while {"profileId": 5} is an error.
  const auto it = payload.find(name);
  if (it == payload.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return Error{std::string(name) + " must be a string or null"};
  const auto& id = it->get_ref<const std::string&>();
  return id.empty() ? std::optional<std::string>() : std::optional(id);
}

Result<StartRequest> parse_start(const json& payload) {
  // A start without a payload gets the defaults: no profile, no company, answers in Spanish.
  if (payload.is_null()) return StartRequest{};
  if (!payload.is_object()) return Error{"session:start expects an object"};
  StartRequest request;
  auto profile = optional_id(payload, "profileId");
  if (!profile) return Error{profile.error()};
  auto company = optional_id(payload, "companyId");
  if (!company) return Error{company.error()};
  request.profile_id = std::move(*profile);
  request.company_id = std::move(*company);
  if (const auto it = payload.find("responseLanguage"); it != payload.end() && !it->is_null()) {
    if (!it->is_string()) return Error{"responseLanguage must be a string"};
    // Only a value that parse_language reads as English switches to "en"; any other string keeps
    // "es".
    if (answers::parse_language(it->get_ref<const std::string&>()) == answers::Language::kEnglish)
      request.language = "en";
  }
  return request;
}

// The quick-ask message, trimmed; an error for anything else.
Result<std::string> parse_message(const json& payload) {
  // Accepts either {"message": "..."} or a bare string. An object without "message" falls through
  // to the string check and is refused.
  const json* message = payload.is_object() && payload.contains("message") ? &payload["message"] : &payload;
  if (!message->is_string()) return Error{"message must be a string"};
  const auto& text = message->get_ref<const std::string&>();
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return Error{"message must not be empty"};
  const auto last = text.find_last_not_of(" \t\r\n");
  // Surrounding blanks are trimmed before the length check. For "  hi \n", first is 2 and last is
  // 3, giving "hi" of length 2.
  if (last + 1 - first > kMaxQuestionChars) return Error{"message is too long"};
  return text.substr(first, last + 1 - first);
}

json error_payload(std::string_view message) { return {{"message", message}}; }

}  // namespace

// Turns a finished session into a history record, writing every timestamp as ISO 8601 text. It is
// passed as the recording step to both recovery and close_session.
Status record_in_history(storage::Connection& db, const FinishedSession& session) {
  history::SessionRecord record{session.id,
                                session.user_id,
                                session.profile_name,
                                session.status,
                                iso8601(session.started_at),
                                session.duration_seconds,
                                {}};
  for (const Entry& entry : session.conversation)
    record.conversation.push_back({entry.role, entry.content, iso8601(entry.at)});
  auto recorded = history::record_session(db, record);
  if (!recorded) return Error{recorded.error()};
  return {};
}

// Closes the sessions left open in the database at the current time, logs each one, and returns
// how many there were.
Result<std::size_t> recover_sessions(storage::Database& database) {
  auto lease = database.acquire();
  auto recovered = recover_open_sessions(*lease, now_ms(), record_in_history);
  if (!recovered) return Error{recovered.error()};
  for (const FinishedSession& session : *recovered) {
    spdlog::warn("live session recovered id={} user={} kind={} seconds={}", session.id, session.user_id,
                 kind_name(session.kind), session.duration_seconds);
  }
  return recovered->size();
}

// One running session.
struct Session {
  Session(std::string session_id, std::string user, SessionKind session_kind, std::string lang,
          answers::AnswerContext answer_context, boost::asio::thread_pool& workers, Millis now,
          std::int64_t balance)
      : id(std::move(session_id)),
        user_id(std::move(user)),
        kind(session_kind),
        language(std::move(lang)),
        context(std::move(answer_context)),
        audio(boost::asio::make_strand(workers)),
        replies(boost::asio::make_strand(workers)),
        meter(now, balance) {}

  // Sends to the session's current connection, if it has one. Any thread.
  void emit(std::string_view event, json payload = nullptr) const {
    // The pointer is copied under the lock and the send happens after it is released. A slow send
    // thus never holds socket_mutex, and a concurrent set_socket cannot free the socket mid-send.
    std::shared_ptr<Socket> target;
    {
      std::lock_guard lock(socket_mutex);
      target = socket;
    }
    if (!target) return;
    // A null payload sends the event with no argument at all, rather than a JSON null.
    if (payload.is_null()) {
      target->emit(event);
    } else {
      target->emit(event, std::move(payload));
    }
  }
  void set_socket(std::shared_ptr<Socket> next) {
    std::lock_guard lock(socket_mutex);
    socket = std::move(next);
  }
  std::shared_ptr<Socket> current_socket() const {
    std::lock_guard lock(socket_mutex);
    return socket;
  }

  const std::string id;
  const std::string user_id;
  const SessionKind kind;
  const std::string language;  // "es" or "en"
  const answers::AnswerContext context;
  Strand audio;
  Strand replies;
  // Set on the control thread when the session ends. Jobs already queued on the strands check it
  // and then do nothing.
  std::atomic<bool> ended{false};
  std::atomic<std::size_t> queued{0};  // audio bytes, segments or questions not yet handled

  // Control thread only:
  Meter meter;
  bool paused_by_user = false;
  bool attached = true;
  // The connection the session was last routed to. start() compares it to tell a restart from a
  // replacement, and end() uses it to drop only this session's route.
  std::uint64_t connection = 0;

  // Audio strand only:
  std::unique_ptr<InterviewListener> listener;  // interview
  std::string practice_question;                // the question being practised, if heard
  std::string practice_answer;                  // what the user has said since

  // Reply strand only:
  std::vector<answers::Turn> turns;

 private:
  mutable std::mutex socket_mutex;  // guards socket
  std::shared_ptr<Socket> socket;
};

class LiveSessions::Impl {
 public:
  // At least two workers, since every session puts work on two strands of that pool.
  Impl(LiveServices services, realtime::Server& realtime, unsigned workers)
      : services_(services), realtime_(realtime), workers_(std::max(2u, workers)), timer_(control_) {
    for (SessionKind kind : {SessionKind::kInterview, SessionKind::kPractice, SessionKind::kQuickAsk})
      register_namespace(kind);
    // Posted so that the first timer wait is set up on the control thread, which owns timer_.
    boost::asio::post(control_, [this] { schedule_tick(); });
  }

  ~Impl() {
    // shutdown() ends every session and cancels the timer, so both pools run out of work and their
    // joins can return. Workers are joined first, and their remaining jobs see `ended` and do
    // nothing.
    shutdown();
    workers_.join();
    control_.join();
  }

  void shutdown() {
    run_on_control([this] {
      // Later calls return here, so a second shutdown, such as the one from the destructor,
      // changes nothing.
      if (stopping_) return;
      stopping_ = true;
      timer_.cancel();
      std::vector<std::string> running;
      // The ids are copied first, because end() erases from sessions_ while the loop would still
      // be walking it.
      for (const auto& [id, session] : sessions_) running.push_back(id);
      for (const std::string& id : running) end(id, Ending::kServerStopping);
    });
  }

  Result<std::size_t> force_close(const std::string& user_id) {
    // user_id is captured by reference, which holds because run_on_control waits until the work
    // has run.
    return run_on_control([this, &user_id]() -> Result<std::size_t> {
      const auto running = registry_.sessions_of(user_id);
      for (const std::string& id : running) end(id, Ending::kForceClosed);
      return running.size();
    });
  }

  void add_routes(http::Router& router, const accounts::Authenticator& authenticator) {
    router.add("POST", "/api/interview/force-close-active/{userId}",
               authenticator.require_user([this](const http::Request& request, const std::string& user) {
                 // If forbid_other_user returns a response, that response is sent and nothing is
                 // closed.
                 if (auto refused = accounts::forbid_other_user(user, request.path_params.at("userId")))
                   return std::move(*refused);
                 auto closed = force_close(user);
                 if (!closed) return http::error(500, "Could not close the active sessions");
                 return http::ok({{"closedSessions", *closed}});
               }));
  }

 private:
  // Runs `work` on the control thread and waits for its result.
  template <typename Work>
  auto run_on_control(Work work) -> decltype(work()) {
    using Value = decltype(work());
    // The task lives on this stack frame and the posted lambda only refers to it; result.get()
    // blocks until it has run. Calling this from the control thread itself would wait forever,
    // since that single thread is the one blocked.
    std::packaged_task<Value()> task(std::move(work));
    auto result = task.get_future();
    boost::asio::post(control_, [&task] { task(); });
    return result.get();
  }

  // ---- Joining (connection strands) ----

  void register_namespace(SessionKind kind) {
    realtime::Namespace& nsp = realtime_.of(namespace_of(kind));
    nsp.use([this](const realtime::Handshake& handshake, std::function<void(realtime::Verdict)> decide) {
      // The token is read from the handshake's auth object. A missing, non-string or empty token
      // is refused at once, without reaching the database.
      const json token = handshake.auth.is_object() ? handshake.auth.value("token", json()) : json();
      if (!token.is_string() || token.get_ref<const std::string&>().empty())
        return decide(realtime::Verdict::refuse("Authentication required"));
      // The token is checked against the database, off the connection's strand.
      boost::asio::post(control_, [this, token = token.get<std::string>(), decide = std::move(decide)] {
        auto user = services_.authenticator.user_for_token(token);
        if (!user) {
          spdlog::error("live token check failed error=\"{}\"", user.error());
          return decide(realtime::Verdict::refuse("Authentication failed"));
        }
        if (!*user) return decide(realtime::Verdict::refuse("Invalid or expired token"));
        decide(realtime::Verdict::admit(**user));
      });
    });
    // Each namespace passes its own kind, so one joined() serves all three kinds.
    nsp.on_connection([this, kind](const std::shared_ptr<Socket>& socket) { joined(kind, socket); });
  }

  void joined(SessionKind kind, const std::shared_ptr<Socket>& socket) {
    // Connection numbers start at 1 and only grow, so links_, ordered by number, lists connections
    // oldest first.
    const std::uint64_t connection = ++last_connection_;
    socket->on("session:start", [this, kind, connection](Socket& from, realtime::Event event) {
      boost::asio::post(control_, [this, kind, connection, socket = from.shared_from_this(),
                                   payload = first_argument(event)] { start(kind, connection, socket, payload); });
    });
    socket->on("session:stop", [this, connection](Socket&, realtime::Event) {
      boost::asio::post(control_, [this, connection] {
        if (auto session = session_on(connection)) end(session->id, Ending::kStopped);
      });
    });
    // Quick-ask sessions cannot be paused; their meter depends only on attachment and on whether
    // an interview is running.
    if (kind != SessionKind::kQuickAsk) {
      for (const bool pause : {true, false}) {
        // Registers both events with one lambda, told apart by the captured `pause`.
        socket->on(pause ? "session:pause" : "session:resume", [this, connection, pause](Socket&, realtime::Event) {
          boost::asio::post(control_, [this, connection, pause] { set_paused(connection, pause); });
        });
      }
    }
    switch (kind) {
      case SessionKind::kInterview:
        // Audio and chat events go straight from the connection thread to the session's strands
        // through routes_, without the control thread.
        socket->on("audio:data:pcm", [this, connection](Socket&, realtime::Event event) {
          on_pcm(connection, std::move(event));
        });
        break;
      case SessionKind::kPractice:
        socket->on("audio:data", [this, connection](Socket&, realtime::Event event) {
          on_segment(connection, std::move(event));
        });
        break;
      case SessionKind::kQuickAsk:
        socket->on("message:send", [this, connection](Socket& from, realtime::Event event) {
          on_message(connection, from, std::move(event));
        });
        socket->on("history:clear", [this, connection](Socket& from, realtime::Event) {
          on_clear_history(connection, from.shared_from_this());
        });
        break;
    }
    socket->on_disconnect([this, connection](Socket&, const std::string&) {
      boost::asio::post(control_, [this, connection] { left(connection); });
    });
    // Posted after the handlers are registered, so arrived() runs on the control thread like every
    // other change to links_ and the registry.
    boost::asio::post(control_, [this, kind, connection, socket] { arrived(kind, connection, socket); });
  }

  static json first_argument(const realtime::Event& event) {
    // Without arguments this gives a JSON null, which parse_start reads as "all defaults".
    return event.arguments.empty() ? json() : event.arguments.front();
  }

  // The session running on `connection`, if any. Any thread.
  std::shared_ptr<Session> session_on(std::uint64_t connection) const {
    // Returns a shared_ptr by value, so the caller keeps the session alive even if end() erases it
    // meanwhile.
    std::lock_guard lock(routes_mutex_);
    const auto it = routes_.find(connection);
    return it == routes_.end() ? nullptr : it->second;
  }

  void route(std::uint64_t connection, std::shared_ptr<Session> session) {
    std::lock_guard lock(routes_mutex_);
    if (session) {
      routes_[connection] = std::move(session);
    } else {
      routes_.erase(connection);
    }
  }

  // ---- Control thread ----

  // A connection joined: a session of the user's that lost its connection carries on here.
  void arrived(SessionKind kind, std::uint64_t connection, const std::shared_ptr<Socket>& socket) {
    // A connection that closed before this job ran is skipped; its left() job, posted later,
    // cleans up.
    if (!socket->connected()) return;  // already gone; left() follows
    links_[connection] = Link{socket, socket->user(), kind};
    // If the registry hands back a detached session of this user and kind, that session continues
    // on the new connection.
    if (auto id = registry_.reattach(socket->user(), kind, connection)) attach(*id, connection, socket);
  }

  // A connection ended: its session waits (uncharged) for the client to reconnect, and is
  // taken over at once by another open connection of the same user to the namespace.
  void left(std::uint64_t connection) {
    // The connection is forgotten before the search below, so it can never be chosen to take over
    // its own sessions.
    links_.erase(connection);
    route(connection, nullptr);
    const Millis now = now_ms();
    for (const std::string& id : registry_.detach(connection, now)) {
      const auto it = sessions_.find(id);
      if (it == sessions_.end()) continue;
      Session& session = *it->second;
      session.attached = false;
      session.set_socket(nullptr);
      update_meter(session, now);
      spdlog::info("live session detached id={} kind={}", id, kind_name(session.kind));
      // The walk goes backwards, so the newest open connection of the same user and kind takes
      // over first. Only the first match is tried, even if reattach then declines it.
      for (auto link = links_.rbegin(); link != links_.rend(); ++link) {
        auto other = link->second.socket.lock();
        if (link->second.user != session.user_id || link->second.kind != session.kind || !other ||
            !other->connected())
          continue;
        if (registry_.reattach(session.user_id, session.kind, link->first)) attach(id, link->first, other);
        break;
      }
    }
  }

  void attach(const std::string& id, std::uint64_t connection, const std::shared_ptr<Socket>& socket) {
    const auto it = sessions_.find(id);
    if (it == sessions_.end()) return;
    Session& session = *it->second;
    session.attached = true;
    session.connection = connection;
    session.set_socket(socket);
    route(connection, it->second);
    // Reattaching resumes the meter, unless the session is paused or is a quick-ask beside an
    // interview.
    update_meter(session, now_ms());
    spdlog::info("live session reattached id={} kind={}", id, kind_name(session.kind));
  }

  void start(SessionKind kind, std::uint64_t connection, const std::shared_ptr<Socket>& socket,
             const json& payload) {
    if (!socket->connected()) return;
    // No new session can begin once shutdown has started ending the running ones.
    if (stopping_) return socket->emit("error", error_payload("The server is stopping"));
    const std::string& user = socket->user();
    auto request = parse_start(payload);
    if (!request) return socket->emit("error", error_payload(request.error()));

    json profile = nullptr;
    json company = nullptr;
    std::optional<std::string> profile_name;
    NewSession row{accounts::new_id(), user, kind, std::nullopt, request->language, now_ms()};
    // The zero only fills the Result until open_session assigns the real balance.
    Result<std::int64_t> balance = std::int64_t{0};
    {
      auto db = services_.database.acquire();
      auto stats = accounts::user_stats(*db, user);
      // The client gets only a generic message; the details go to the log.
      if (!stats) return failed(*socket, "read balance", stats.error());
      // A zero or negative balance is refused before any session row is written.
      if (stats->balance_seconds <= 0) {
        return socket->emit("error:balance", error_payload("No session time left"));
      }
      if (request->profile_id) {
        auto found = profiles::find_profile(*db, user, *request->profile_id);
        if (!found) return failed(*socket, "read profile", found.error());
        if (!*found) return socket->emit("error", error_payload("Profile not found"));
        profile = profiles::to_json(**found);
        row.profile_name = (*found)->profile_name;
      }
      if (request->company_id) {
        auto found = companies::find(*db, *request->company_id);
        if (!found) return failed(*socket, "read company", found.error());
        if (!*found) return socket->emit("error", error_payload("Company not found"));
        company = {{"id", (*found)->id}, {"name", (*found)->name}};
      }
      balance = open_session(*db, row);
      if (!balance) return failed(*socket, "open session", balance.error());
    }

    auto session = std::make_shared<Session>(row.id, user, kind, row.language,
                                             answers::context_from_records(profile, company), workers_,
                                             row.started_at, *balance);
    // Only interviews get a listener, and only interview audio (on_pcm, then hear) uses it.
    if (kind == SessionKind::kInterview)
      session->listener = std::make_unique<InterviewListener>(services_.recognizer, row.language);
    session->connection = connection;
    session->set_socket(socket);
    sessions_.emplace(row.id, session);
    // The registry keeps one session per user and kind and returns the one this start displaces.
    // If it ran on this same connection it ends as restarted, which sends the client nothing;
    // otherwise the other connection is told that it was force-stopped.
    if (auto previous = registry_.add(row.id, user, kind, connection)) {
      const auto it = sessions_.find(*previous);
      const bool same_connection = it != sessions_.end() && it->second->connection == connection;
      end(*previous, same_connection ? Ending::kRestarted : Ending::kReplaced);
    }
    route(connection, session);
    update_meter(*session, row.started_at);
    spdlog::info("live session started id={} user={} kind={} language={}", row.id, user, kind_name(kind),
                 row.language);
    socket->emit("session:started", json{{"sessionId", row.id}});
    // Runs on the reply strand because it fills session.turns, which only that strand may touch.
    if (kind == SessionKind::kQuickAsk)
      boost::asio::post(session->replies, [this, session] { send_quick_ask_history(*session); });
  }

  void failed(Socket& socket, std::string_view what, const std::string& error) {
    spdlog::error("live session {} failed user={} error=\"{}\"", what, socket.user(), error);
    socket.emit("error", error_payload("The session could not be started"));
  }

  void set_paused(std::uint64_t connection, bool paused) {
    auto session = session_on(connection);
    // A session that is unknown or quick-ask ignores pause and resume.
    if (!session || session->kind == SessionKind::kQuickAsk) return;
    session->paused_by_user = paused;
    update_meter(*session, now_ms());
  }

  // Runs the meter exactly while the session is attended and not paused. A quick-ask chat
  // beside a running interview (the overlay's chat panel) is part of that interview's time.
  void update_meter(Session& session, Millis now) {
    // For example, while a user's interview runs, their quick-ask session keeps its meter paused,
    // so the same minutes are not charged twice.
    const bool free = session.kind == SessionKind::kQuickAsk &&
                      registry_.active(session.user_id, SessionKind::kInterview).has_value();
    if (session.attached && !session.paused_by_user && !free) {
      session.meter.resume(now);
    } else {
      session.meter.pause(now);
    }
  }

  void schedule_tick() {
    // Once shutdown has begun the tick is not set again, and the cancelled wait arrives with an
    // error, so tick() is skipped.
    if (stopping_) return;
    timer_.expires_after(kTickInterval);
    timer_.async_wait([this](boost::system::error_code error) {
      if (!error) tick();
    });
  }

  void tick() {
    const Millis now = now_ms();
    // Abandoned sessions are ended first, so they are not checkpointed again below.
    for (const std::string& id : registry_.expired(now)) end(id, Ending::kAbandoned);
    std::vector<std::string> exhausted;
    for (const auto& [id, session] : sessions_) {
      update_meter(*session, now);
      // The database is written only when the meter says a checkpoint is due and there is at least
      // one second to charge.
      if (!session->meter.checkpoint_due(now) || session->meter.due_seconds(now) == 0) continue;
      const std::int64_t before = session->meter.balance();
      // A failed write leaves the meter unchanged, so the same seconds are charged again at the
      // next tick.
      if (!checkpoint(*session, now)) continue;
      if (session->meter.balance() != before)
        session->emit("balance:updated", {{"balanceSeconds", session->meter.balance()}});
      if (session->meter.exhausted()) exhausted.push_back(id);
    }
    // Exhausted sessions are ended after the loop, because end() erases from sessions_.
    for (const std::string& id : exhausted) end(id, Ending::kExhausted);
    schedule_tick();
  }

  // Writes the session's due seconds; false when the database refused (tried again later).
  bool checkpoint(Session& session, Millis now) {
    auto db = services_.database.acquire();
    auto charged = charge(*db, session.id, session.meter.due_seconds(now), now);
    if (!charged) {
      spdlog::error("live session charge failed id={} error=\"{}\"", session.id, charged.error());
      return false;
    }
    // The meter takes the charged total and the balance as the database reports them, not as it
    // computed them itself.
    session.meter.checkpointed(now, charged->charged_total, charged->balance_after);
    return true;
  }

  void end(const std::string& id, Ending ending) {
    const auto it = sessions_.find(id);
    // An id the table does not know is still removed from the registry, so a stale entry cannot
    // stay there.
    if (it == sessions_.end()) {
      registry_.remove(id);
      return;
    }
    const std::shared_ptr<Session> session = it->second;
    // `ended` is set before anything else, so queued audio and answer jobs stop as early as
    // possible.
    session->ended = true;
    sessions_.erase(it);
    registry_.remove(id);
    {
      std::lock_guard lock(routes_mutex_);
      // The connection may already route to a newer session, for instance the restart in start();
      // only a route that still points here is erased.
      if (auto route = routes_.find(session->connection); route != routes_.end() && route->second == session)
        routes_.erase(route);
    }

    const Millis now = now_ms();
    // The seconds since the last checkpoint are charged before the row is closed, so the closed
    // session includes them.
    if (session->meter.due_seconds(now) > 0) checkpoint(*session, now);
    std::optional<std::int64_t> balance;
    {
      auto db = services_.database.acquire();
      auto closed = close_session(*db, id, status_of(ending), now, record_in_history);
      // A session that cannot be closed now stays open in the database and is closed and
      // recorded by the recovery at the next start, with the seconds charged so far.
      if (!closed) spdlog::error("live session close failed id={} error=\"{}\"", id, closed.error());
      // Only the user's own stop reports the new balance.
      if (ending == Ending::kStopped) {
        if (auto stats = accounts::user_stats(*db, session->user_id)) balance = stats->balance_seconds;
      }
    }
    spdlog::info("live session ended id={} kind={} status={} reason=\"{}\" seconds={}", id,
                 kind_name(session->kind), status_of(ending), reason_of(ending), session->meter.charged_seconds());

    switch (ending) {
      case Ending::kStopped: {
        json stopped = {{"totalSeconds", session->meter.charged_seconds()}};
        if (balance) stopped["balanceSeconds"] = *balance;
        session->emit("session:stopped", std::move(stopped));
        break;
      }
      case Ending::kExhausted:
        session->emit("error:balance", error_payload("No session time left"));
        break;
      case Ending::kReplaced:
      case Ending::kServerStopping:
        session->emit("session:force_stop", error_payload("The session was ended"));
        break;
      case Ending::kRestarted:    // the client is starting the next one
      case Ending::kForceClosed:  // at the client's own request, before it starts again
      case Ending::kAbandoned:    // nobody is connected
        break;
    }
    // The session's quick-ask chat beside an interview may now be charged again.
    for (const auto& [other_id, other] : sessions_) {
      if (other->user_id == session->user_id) update_meter(*other, now);
    }
  }

  // ---- Interview audio ----

  // Connection strand: hands one PCM chunk to the session's recognition.
  void on_pcm(std::uint64_t connection, realtime::Event event) {
    auto session = session_on(connection);
    if (!session || event.arguments.empty() || !event.arguments[0].is_binary()) return;
    std::vector<std::uint8_t> chunk = std::move(event.arguments[0].get_binary());
    // A chunk shorter than one 16-bit sample carries nothing to hear.
    if (chunk.size() < 2) return;
    // fetch_add returns the old count. With 319000 bytes queued, a 3200-byte chunk would make
    // 322200, above 320000, so the count is restored and the chunk dropped.
    if (session->queued.fetch_add(chunk.size()) + chunk.size() > kMaxQueuedPcmBytes) {
      session->queued -= chunk.size();
      spdlog::warn("live audio dropped id={} bytes={} (recognition behind)", session->id, chunk.size());
      return;
    }
    boost::asio::post(session->audio, [this, session, chunk = std::move(chunk)] {
      // The count drops when the job starts, so it measures only the audio still waiting.
      session->queued -= chunk.size();
      if (!session->ended) hear(session, chunk);
    });
  }

  // Audio strand.
  void hear(const std::shared_ptr<Session>& session, const std::vector<std::uint8_t>& chunk) {
    for (Heard& heard : session->listener->accept(chunk)) {
      switch (heard.kind) {
        case Heard::Kind::kPartial:
          session->emit("transcript:raw", {{"text", heard.text}});
          break;
        case Heard::Kind::kUtterance:
          // An utterance with no words is neither shown nor stored.
          if (heard.text.empty()) break;
          session->emit("transcript:raw", {{"text", heard.text}});
          write_entry(*session, {"TRANSCRIPT", heard.text, now_ms()});
          break;
        case Heard::Kind::kQuestion: {
          write_entry(*session, {"INTERVIEWER", heard.text, now_ms()});
          session->emit("transcript:interviewer", {{"text", heard.text}});
          answers::AnswerRequest request;
          request.question = std::move(heard.text);
          request.mode = answers::AnswerMode::kInterview;
          // The answer goes to the reply strand, so recognition of the next chunks goes on while
          // it is being written.
          boost::asio::post(session->replies, [this, session, request = std::move(request)]() mutable {
            reply(*session, std::move(request));
          });
          break;
        }
        case Heard::Kind::kFailed:
          spdlog::warn("live recognition failed id={} error=\"{}\"", session->id, heard.text);
          session->emit("error", error_payload("Speech recognition failed"));
          break;
      }
    }
  }

  // ---- Practice audio ----

  void on_segment(std::uint64_t connection, realtime::Event event) {
    auto session = session_on(connection);
    if (!session || event.arguments.empty() || !event.arguments[0].is_binary()) return;
    // Counts whole segments, each a complete audio file for decode_audio_file; a seventh waiting
    // segment is dropped.
    if (session->queued.fetch_add(1) + 1 > kMaxQueuedSegments) {
      session->queued -= 1;
      spdlog::warn("live segment dropped id={} (recognition behind)", session->id);
      return;
    }
    boost::asio::post(session->audio, [this, session, file = std::move(event.arguments[0].get_binary())] {
      session->queued -= 1;
      if (!session->ended) hear_segment(session, file);
    });
  }

  // Audio strand: what the user said in one segment, then a suggestion for the answer so
  // far. A question read aloud becomes the question being practised.
  void hear_segment(const std::shared_ptr<Session>& session, const std::vector<std::uint8_t>& file) {
    auto samples = speech::decode_audio_file(file);
    if (!samples) {
      spdlog::warn("live segment unreadable id={} error=\"{}\"", session->id, samples.error());
      return session->emit("error", error_payload("The audio segment could not be read"));
    }
    // A file that decodes to no samples, like a transcript that comes back empty, is passed over
    // without any message.
    if (samples->empty()) return;
    auto text = speech::transcribe(services_.recognizer, *samples, session->language);
    if (!text) {
      spdlog::warn("live recognition failed id={} error=\"{}\"", session->id, text.error());
      return session->emit("error", error_payload("Speech recognition failed"));
    }
    if (text->empty()) return;
    session->emit("transcript:user", {{"text", *text}});
    write_entry(*session, {"TRANSCRIPT", *text, now_ms()});

    answers::AnswerRequest request;
    // A question read aloud starts a new exercise and clears the answer gathered so far.
    if (auto question = answers::detect_question(*text)) {
      session->practice_question = *question;
      session->practice_answer.clear();
      request.question = std::move(*question);
      request.mode = answers::AnswerMode::kInterview;
    } else {
      if (!session->practice_answer.empty()) session->practice_answer += ' ';
      session->practice_answer += *text;
      request.question = session->practice_question;
      request.user_answer = session->practice_answer;
      request.mode = answers::AnswerMode::kPractice;
    }
    boost::asio::post(session->replies, [this, session, request = std::move(request)]() mutable {
      reply(*session, std::move(request));
    });
  }

  // ---- Quick ask ----

  void on_message(std::uint64_t connection, Socket& from, realtime::Event event) {
    // The message is checked before the session is looked up, so a malformed message gets its own
    // error even without a session.
    auto message = parse_message(first_argument(event));
    if (!message) return from.emit("error", error_payload(message.error()));
    auto session = session_on(connection);
    if (!session) return from.emit("error", error_payload("No active session"));
    if (session->queued.fetch_add(1) + 1 > kMaxQueuedQuestions) {
      session->queued -= 1;
      return from.emit("error", error_payload("Too many questions at once"));
    }
    boost::asio::post(session->replies, [this, session, text = std::move(*message)]() mutable {
      session->queued -= 1;
      if (session->ended) return;
      const Millis at = now_ms();
      {
        auto db = services_.database.acquire();
        if (Status saved = append_quick_ask(*db, session->user_id, {"user", text, at}); !saved)
          spdlog::error("quick-ask save failed id={} error=\"{}\"", session->id, saved.error());
      }
      // The user's message is stored under INTERVIEWER, like the interviewer's questions in the
      // other kinds.
      write_entry(*session, {"INTERVIEWER", text, at});
      session->emit("message:received", {{"role", "user"}, {"content", text}, {"timestamp", at}});
      answers::AnswerRequest request;
      request.question = std::move(text);
      request.mode = answers::AnswerMode::kQuickAsk;
      // The answer is called within the same job instead of being posted, so it directly follows
      // its message and blocks later messages until done.
      reply(*session, std::move(request));
    });
  }

  void on_clear_history(std::uint64_t connection, std::shared_ptr<Socket> socket) {
    auto clear = [this, socket](Session* session) {
      {
        auto db = services_.database.acquire();
        // If the store cannot be cleared, the in-memory turns are left as they are and the client
        // gets an error.
        if (Status cleared = clear_quick_ask(*db, socket->user()); !cleared) {
          spdlog::error("quick-ask clear failed user={} error=\"{}\"", socket->user(), cleared.error());
          return socket->emit("error", error_payload("The conversation could not be cleared"));
        }
      }
      if (session) session->turns.clear();
      socket->emit("history:cleared");
    };
    // After any answer still being written, so that it does not outlive the clearing.
    if (auto session = session_on(connection)) {
      boost::asio::post(session->replies, [session, clear] { clear(session.get()); });
    } else {
      // Without a session there are no turns to clear, so the database work runs on any worker,
      // off the connection thread.
      boost::asio::post(workers_, [clear] { clear(nullptr); });
    }
  }

  // Reply strand.
  void send_quick_ask_history(Session& session) {
    Result<std::vector<Entry>> history = std::vector<Entry>();
    {
      auto db = services_.database.acquire();
      history = quick_ask_history(*db, session.user_id);
    }
    if (!history) {
      spdlog::error("quick-ask history failed id={} error=\"{}\"", session.id, history.error());
      return session.emit("error", error_payload("The conversation could not be read"));
    }
    json messages = json::array();
    for (const Entry& entry : *history) {
      messages.push_back({{"role", entry.role}, {"content", entry.content}, {"timestamp", entry.at}});
      // Seeds turns from the stored chat. An entry counts as the user's turn only when its role is
      // exactly "user".
      session.turns.push_back({entry.role == "user", entry.content});
    }
    session.emit("history:response", {{"messages", std::move(messages)}});
  }

  // ---- Answers (reply strand) ----

  void reply(Session& session, answers::AnswerRequest request) {
    if (session.ended) return;
    request.language = answers::parse_language(session.language);
    request.context = session.context;
    // turns keeps every turn, but only the last ten go to the engine: with 14 turns, skip is 4.
    const std::size_t skip = session.turns.size() > kAnswerHistoryTurns ? session.turns.size() - kAnswerHistoryTurns : 0;
    request.history.assign(session.turns.begin() + static_cast<std::ptrdiff_t>(skip), session.turns.end());
    // The chunk callback returns false and sends nothing once the session has ended, so no text
    // reaches a client that has moved on.
    auto text = services_.answers.answer(request, [&session](std::string_view chunk) {
      if (session.ended) return false;
      session.emit("ai:response:chunk", {{"chunk", chunk}});
      return true;
    });
    if (!text) {
      // A failure after the session ended is expected and is neither logged nor reported.
      if (session.ended) return;
      spdlog::warn("live answer failed id={} engine={} error=\"{}\"", session.id, services_.answers.name(),
                   text.error());
      return session.emit("error", error_payload("No answer could be produced"));
    }
    const Millis at = now_ms();
    write_entry(session, {"AI", *text, at});
    json complete = {{"text", *text}};
    if (session.kind == SessionKind::kQuickAsk) {
      complete["timestamp"] = at;
      auto db = services_.database.acquire();
      if (Status saved = append_quick_ask(*db, session.user_id, {"ai", *text, at}); !saved)
        spdlog::error("quick-ask save failed id={} error=\"{}\"", session.id, saved.error());
    }
    session.emit("ai:response:complete", std::move(complete));
    // In practice the user's own answer stands as their turn; in the other modes it is the
    // question.
    const std::string& asked = request.mode == answers::AnswerMode::kPractice ? request.user_answer : request.question;
    session.turns.push_back({true, asked});
    session.turns.push_back({false, std::move(*text)});
  }

  // A failed write is only logged; the live conversation goes on without that entry.
  void write_entry(const Session& session, const Entry& entry) {
    auto db = services_.database.acquire();
    if (Status written = append_entry(*db, session.id, entry); !written)
      spdlog::error("live entry not saved id={} error=\"{}\"", session.id, written.error());
  }

  struct Link {
    // A weak pointer, so that the list never keeps a closed socket alive.
    std::weak_ptr<Socket> socket;
    std::string user;
    SessionKind kind;
  };

  LiveServices services_;
  realtime::Server& realtime_;
  boost::asio::thread_pool control_{1};  // the control thread; declared before what runs on it
  boost::asio::thread_pool workers_;
  boost::asio::steady_timer timer_;
  // Atomic, since joined() runs on connection threads rather than the control thread.
  std::atomic<std::uint64_t> last_connection_{0};

  // Control thread only:
  SessionRegistry registry_;
  // Owns running sessions. routes_ and strand jobs also hold them, so a Session outlives its
  // erasure until those jobs finish.
  std::map<std::string, std::shared_ptr<Session>> sessions_;
  std::map<std::uint64_t, Link> links_;  // open connections, oldest first
  bool stopping_ = false;

  mutable std::mutex routes_mutex_;  // guards routes_
  // Also written by attach, route and end on the control thread, and read by connection threads
  // through session_on.
  std::map<std::uint64_t, std::shared_ptr<Session>> routes_;  // connection → its running session
};

// The Impl constructor registers the three namespaces and starts the tick.
LiveSessions::LiveSessions(LiveServices services, realtime::Server& realtime, unsigned workers)
    : impl_(std::make_unique<Impl>(services, realtime, workers)) {}

// Destroying Impl runs shutdown() and then joins both pools, so this blocks until the sessions
// have ended.
LiveSessions::~LiveSessions() = default;

void LiveSessions::add_routes(http::Router& router, const accounts::Authenticator& authenticator) {
  impl_->add_routes(router, authenticator);
}

Result<std::size_t> LiveSessions::force_close(const std::string& user_id) { return impl_->force_close(user_id); }

void LiveSessions::shutdown() { impl_->shutdown(); }

}  // namespace quillbay::server::live
