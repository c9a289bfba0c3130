#include "feedback/feedback.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>

#include "accounts/credentials.h"
#include "accounts/request_body.h"
#include "http/envelope.h"

namespace quillbay::server::feedback {
namespace {

using storage::Row;
using storage::Value;

constexpr std::int64_t kMinRating = 1;
constexpr std::int64_t kMaxRating = 5;
constexpr const char* kColumns =
    "id, user_id, session_id, rating, feedback_text, session_type, created_at";

nlohmann::json nullable_text(const Value& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  return nullptr;
}

nlohmann::json record(const Row& row) {
  return {{"id", std::get<std::string>(row[0])},
          {"userId", std::get<std::string>(row[1])},
          {"sessionId", nullable_text(row[2])},
          {"rating", std::get<std::int64_t>(row[3])},
          {"feedbackText", nullable_text(row[4])},
          {"sessionType", std::get<std::string>(row[5])},
          {"createdAt", std::get<std::string>(row[6])}};
}

// Two decimals are as precise as a star average needs to be; null when nothing was rated.
nlohmann::json average(std::int64_t sum, std::int64_t count) {
  if (count == 0) return nullptr;
  return std::round(static_cast<double>(sum) / static_cast<double>(count) * 100.0) / 100.0;
}

bool is_session_type(std::string_view text) {
  return std::find(std::begin(kSessionTypes), std::end(kSessionTypes), text) !=
         std::end(kSessionTypes);
}

http::Response internal_error(std::string_view what, const std::string& error) {
  spdlog::error("{} failed error=\"{}\"", what, error);
  return http::error(500, "internal server error");
}

http::Response list(storage::Database& database, const std::string& where,
                    std::initializer_list<Value> params) {
  auto lease = database.acquire();
  auto rows = lease->query(std::string("SELECT ") + kColumns + " FROM feedbacks WHERE " + where +
                               " ORDER BY created_at DESC, rowid DESC",
                           params);
  if (!rows) return internal_error("read feedback", rows.error());
  nlohmann::json items = nlohmann::json::array();
  for (const Row& row : *rows) items.push_back(record(row));
  return http::ok(items);
}

http::Response create(storage::Database& database, const http::Request& request,
                      const std::string& user_id) {
  auto read = read_feedback(request);
  if (auto* problems = std::get_if<std::vector<std::string>>(&read)) {
    return http::error(400, *problems);
  }
  const NewFeedback& feedback = std::get<NewFeedback>(read);
  if (auto forbidden = accounts::forbid_other_user(user_id, feedback.user_id)) return *forbidden;

  const std::string id = accounts::new_id();
  auto lease = database.acquire();
  auto rows = lease->query(
      std::string("INSERT INTO feedbacks (id, user_id, session_id, rating, feedback_text,"
                  " session_type) VALUES (?1, ?2, ?3, ?4, ?5, ?6) RETURNING ") +
          kColumns,
      {id, user_id, feedback.session_id ? Value(*feedback.session_id) : Value(nullptr),
       feedback.rating,
       feedback.feedback_text ? Value(*feedback.feedback_text) : Value(nullptr),
       feedback.session_type});
  if (!rows || rows->empty()) return internal_error("store feedback", rows ? "no row" : rows.error());
  spdlog::info("feedback stored user={} rating={} type={}", user_id, feedback.rating,
               feedback.session_type);
  return http::ok(record(rows->front()), 201);
}

http::Response stats(storage::Database& database, const std::string& user_id) {
  auto lease = database.acquire();
  auto rows = lease->query(
      "SELECT session_type, rating, COUNT(*) FROM feedbacks WHERE user_id = ?1"
      " GROUP BY session_type, rating",
      {user_id});
  if (!rows) return internal_error("read feedback statistics", rows.error());
  std::int64_t total = 0;
  std::int64_t sum = 0;
  nlohmann::json distribution = nlohmann::json::object();
  for (std::int64_t stars = kMinRating; stars <= kMaxRating; ++stars) {
    distribution[std::to_string(stars)] = 0;
  }
  struct Tally {
    std::int64_t count = 0;
    std::int64_t sum = 0;
  };
  std::map<std::string, Tally> by_type;
  for (std::string_view type : kSessionTypes) by_type[std::string(type)];
  for (const Row& row : *rows) {
    const auto& type = std::get<std::string>(row[0]);
    const auto stars = std::get<std::int64_t>(row[1]);
    const auto count = std::get<std::int64_t>(row[2]);
    total += count;
    sum += stars * count;
    distribution[std::to_string(stars)] = distribution[std::to_string(stars)].get<std::int64_t>() + count;
    by_type[type].count += count;
    by_type[type].sum += stars * count;
  }
  nlohmann::json types = nlohmann::json::object();
  for (const auto& [type, tally] : by_type) {
    types[type] = {{"count", tally.count}, {"averageRating", average(tally.sum, tally.count)}};
  }
  return http::ok({{"totalFeedbacks", total},
                   {"averageRating", average(sum, total)},
                   {"ratingDistribution", distribution},
                   {"bySessionType", types}});
}

// `param` is a session type (the average of the user's ratings of that kind) or the
// user's own id (the average of all of them).
http::Response average_of(storage::Database& database, const std::string& user_id,
                          const std::string& param) {
  const bool by_type = is_session_type(param);
  if (!by_type) {
    if (auto forbidden = accounts::forbid_other_user(user_id, param)) return *forbidden;
  }
  auto lease = database.acquire();
  auto rows = by_type ? lease->query(
                            "SELECT COUNT(*), COALESCE(SUM(rating), 0) FROM feedbacks"
                            " WHERE user_id = ?1 AND session_type = ?2",
                            {user_id, param})
                      : lease->query(
                            "SELECT COUNT(*), COALESCE(SUM(rating), 0) FROM feedbacks"
                            " WHERE user_id = ?1",
                            {user_id});
  if (!rows) return internal_error("read feedback average", rows.error());
  const auto count = std::get<std::int64_t>(rows->front()[0]);
  const auto sum = std::get<std::int64_t>(rows->front()[1]);
  return http::ok({{"averageRating", average(sum, count)}, {"count", count}});
}

}  // namespace

std::variant<NewFeedback, std::vector<std::string>> read_feedback(const http::Request& request) {
  accounts::RequestBody body(request);
  NewFeedback feedback;
  if (auto user_id = body.text("userId")) feedback.user_id = *user_id;
  feedback.session_id = body.optional_text("sessionId");
  if (auto rating = body.integer("rating")) {
    feedback.rating = *rating;
    if (*rating < kMinRating || *rating > kMaxRating) body.problem("rating must be 1 to 5");
  }
  feedback.feedback_text = body.optional_text("feedbackText");
  if (feedback.feedback_text && feedback.feedback_text->empty()) feedback.feedback_text.reset();
  if (auto type = body.text("sessionType")) {
    feedback.session_type = *type;
    if (!is_session_type(*type)) {
      body.problem("sessionType must be \"interview\", \"practice\" or \"quick-ask\"");
    }
  }
  if (!body.ok()) return body.problems();
  return feedback;
}

std::vector<storage::Migration> migrations() {
  return {{3, "create feedbacks",
           R"sql(
CREATE TABLE feedbacks (
  id TEXT PRIMARY KEY NOT NULL,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  session_id TEXT,
  rating INTEGER NOT NULL CHECK (rating BETWEEN 1 AND 5),
  feedback_text TEXT,
  session_type TEXT NOT NULL CHECK (session_type IN ('interview', 'practice', 'quick-ask')),
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);
CREATE INDEX feedbacks_by_user ON feedbacks(user_id, created_at);
)sql"}};
}

void add_routes(http::Router& router, storage::Database& database,
                const accounts::Authenticator& authenticator) {
  storage::Database* db = &database;
  router.add("POST", "/feedback",
             authenticator.require_user([db](const http::Request& request, const std::string& user) {
               return create(*db, request, user);
             }));
  router.add("GET", "/feedback/my-feedbacks",
             authenticator.require_user([db](const http::Request&, const std::string& user) {
               return list(*db, "user_id = ?1", {user});
             }));
  router.add("GET", "/feedback/stats",
             authenticator.require_user([db](const http::Request&, const std::string& user) {
               return stats(*db, user);
             }));
  router.add("GET", "/feedback/session/{sessionId}",
             authenticator.require_user([db](const http::Request& request, const std::string& user) {
               return list(*db, "user_id = ?1 AND session_id = ?2",
                           {user, request.path_params.at("sessionId")});
             }));
  router.add("GET", "/feedback/average/{param}",
             authenticator.require_user([db](const http::Request& request, const std::string& user) {
               return average_of(*db, user, request.path_params.at("param"));
             }));
  // Another user's rating answers 404 like a missing one, so ids cannot be probed.
  router.add("GET", "/feedback/{id}",
             authenticator.require_user([db](const http::Request& request, const std::string& user) {
               auto lease = db->acquire();
               auto rows = lease->query(std::string("SELECT ") + kColumns +
                                            " FROM feedbacks WHERE id = ?1 AND user_id = ?2",
                                        {request.path_params.at("id"), user});
               if (!rows) return internal_error("read feedback", rows.error());
               if (rows->empty()) return http::error(404, "feedback not found");
               return http::ok(record(rows->front()));
             }));
}

}  // namespace quillbay::server::feedback
