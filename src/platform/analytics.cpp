/*
 * Builds usage events and delivers them through a sink, either an HTTP post via libcurl or a local
 * JSON-lines file. track_event stamps each event and queues it under the client mutex, and the
 * worker thread started by the constructor drains the queue in batches. The worker releases the
 * lock while the sink sends. Counts of recorded and handled events let flush wait for exactly the
 * events recorded before it. The destructor's stop flag makes the worker send everything left
 * before it exits. AnalyticsService checks command arguments and forwards them to the client.
 */
#include "platform/analytics.h"

#include <curl/curl.h>
#include <spdlog/spdlog.h>
#include <sys/utsname.h>

#include <cctype>
#include <ctime>
#include <fstream>
#include <random>

namespace quillbay::platform {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

std::string iso_timestamp_now() {
  const auto now = std::chrono::system_clock::now();
  // Only the sub-second part is kept, because strftime has no millisecond field. For example,
  // 12345 ms since the epoch gives 345 and the suffix ".345Z".
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  char out[48];
  std::snprintf(out, sizeof out, "%s.%03dZ", text, static_cast<int>(ms));
  return out;
}

std::string new_session_id() {
  std::random_device device;
  std::mt19937_64 rng(device());
  // The id is two decimal numbers written back to back with no separator, the second below 10^8.
  return std::to_string(std::chrono::system_clock::now().time_since_epoch().count() / 1000000000) +
         std::to_string(rng() % 100000000);
}

json system_props(const std::string& app_version) {
  utsname info{};
  uname(&info);
  const char* lang = std::getenv("LANG");
  // Keeps the first five characters of LANG, so "de_DE.UTF-8" becomes "de_DE"; with LANG unset the
  // locale is "en-US".
  return json{{"isDebug", false},
              {"locale", lang != nullptr ? std::string(lang).substr(0, 5) : "en-US"},
              {"osName", "Linux"},
              {"osVersion", info.release},
              {"appVersion", app_version},
              {"sdkVersion", "quillbay-shell@" + app_version}};
}

// Claiming every byte as consumed discards the response body; without a write function libcurl
// would print it to standard output.
size_t discard_body(char*, size_t size, size_t count, void*) { return size * count; }

}  // namespace

HttpAnalyticsSink::HttpAnalyticsSink(std::string base_url, std::string app_key)
    : url_(std::move(base_url) + "/api/v0/events"), app_key_(std::move(app_key)) {}

std::optional<std::string> HttpAnalyticsSink::send(const json& batch) {
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return "curl_easy_init failed";
  const std::string body = batch.dump();
  const std::string key_header = "App-Key: " + app_key_;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  headers = curl_slist_append(headers, key_header.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // POSTFIELDS does not copy the data, so body must stay alive until curl_easy_perform returns,
  // which it does as a local of this call.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 10000L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard_body);
  const CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  // Transport errors are checked first, since only a completed exchange has a meaningful status;
  // any status outside 2xx counts as a failure.
  if (rc != CURLE_OK) return std::string("analytics request failed: ") + curl_easy_strerror(rc);
  if (status < 200 || status >= 300) {
    return "analytics service answered HTTP " + std::to_string(status);
  }
  return std::nullopt;
}

FileAnalyticsSink::FileAnalyticsSink(fs::path path) : path_(std::move(path)) {}

std::optional<std::string> FileAnalyticsSink::send(const json& batch) {
  std::error_code ec;
  // A failure to create the directory is ignored here; it shows up as the stream failing to open
  // and is caught by the check below.
  fs::create_directories(path_.parent_path(), ec);
  std::ofstream out(path_, std::ios::binary | std::ios::app);
  for (const auto& event : batch) out << event.dump() << '\n';
  out.flush();
  if (!out) return "cannot write " + path_.string();
  return std::nullopt;
}

std::optional<std::string> analytics_endpoint_for_key(std::string_view app_key) {
  // The key must be exactly five prefix characters plus ten digits. "A-EU-0123456789" passes both
  // checks and selects the EU address, and the prefix match is case-sensitive.
  if (app_key.size() != 15) return std::nullopt;
  for (const char c : app_key.substr(5)) {
    if (std::isdigit(static_cast<unsigned char>(c)) == 0) return std::nullopt;
  }
  const std::string_view region = app_key.substr(0, 5);
  if (region == "A-EU-") return "https://eu.aptabase.com";
  if (region == "A-US-") return "https://us.aptabase.com";
  return std::nullopt;
}

std::unique_ptr<AnalyticsSink> make_analytics_sink(std::string_view app_key,
                                                   const fs::path& data_dir,
                                                   std::string_view endpoint_override) {
  if (!app_key.empty()) {
    std::optional<std::string> endpoint = analytics_endpoint_for_key(app_key);
    // The override replaces the region lookup, so it also covers a key without a known prefix; an
    // empty key never reaches it and always gets the file.
    if (!endpoint_override.empty()) endpoint = std::string(endpoint_override);
    if (endpoint) return std::make_unique<HttpAnalyticsSink>(*endpoint, std::string(app_key));
    spdlog::warn("[analytics] app key has no known region prefix; events go to a local file");
  }
  return std::make_unique<FileAnalyticsSink>(data_dir / "analytics-events.jsonl");
}

// worker_ is the last member, so every field run() reads is constructed before the thread starts.
AnalyticsClient::AnalyticsClient(std::unique_ptr<AnalyticsSink> sink, std::string app_version,
                                 Options options)
    : sink_(std::move(sink)),
      options_(options),
      system_props_(system_props(app_version)),
      session_id_(new_session_id()),
      worker_([this] { run(); }) {}

AnalyticsClient::~AnalyticsClient() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // The worker returns only once the queue is empty, so this join waits until every pending event
  // has been handed to the sink.
  worker_.join();
}

void AnalyticsClient::track_event(std::string_view name, std::optional<json> props) {
  json event{{"timestamp", iso_timestamp_now()},
             {"sessionId", session_id_},
             {"eventName", name},
             {"systemProps", system_props_}};
  if (props && props->is_object()) event["props"] = std::move(*props);
  bool batch_full = false;
  {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(event));
    ++recorded_;
    // With max_pending 1000, the 1001st queued event pushes out the oldest one.
    if (pending_.size() > options_.max_pending) {
      pending_.pop_front();
      ++handled_;  // dropped events count as handled, so flush never waits for them
    }
    batch_full = pending_.size() >= options_.batch_size;
  }
  if (batch_full) wake_.notify_all();
}

void AnalyticsClient::flush() {
  std::unique_lock lock(mutex_);
  const std::uint64_t target = recorded_;
  // max keeps a larger target set by a concurrent flush from being lowered.
  flush_target_ = std::max(flush_target_, target);
  wake_.notify_all();
  done_.wait(lock, [&] { return handled_ >= target; });
}

// Background thread: owns the sink.
void AnalyticsClient::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    // On timeout the predicate is false, but the loop still sends whatever is pending; this is
    // what produces the interval-based sends.
    wake_.wait_for(lock, options_.send_interval, [&] {
      return stopping_ || pending_.size() >= options_.batch_size ||
             (flush_target_ > handled_ && !pending_.empty());
    });
    if (pending_.empty()) {
      if (stopping_) return;
      continue;
    }
    // Batches never exceed batch_size: 7 pending events with batch_size 3 go out as 3, 3 and 1
    // over three iterations.
    const std::size_t count = std::min(pending_.size(), options_.batch_size);
    json batch = json::array();
    for (std::size_t i = 0; i < count; ++i) {
      batch.push_back(std::move(pending_.front()));
      pending_.pop_front();
    }

    // Unlocking during the send keeps track_event and flush from blocking behind the network.
    lock.unlock();
    const auto error = sink_->send(batch);
    lock.lock();

    // Sent or not, these events are done: a failed batch is not retried, so a dead
    // service cannot make flush (and with it the exit of the application) wait forever.
    handled_ += count;
    done_.notify_all();
    if (error) spdlog::warn("[analytics] {}", *error);
  }
}

std::optional<CommandResult> AnalyticsService::call(std::string_view operation, const json& args) {
  // Operations other than track_event yield nullopt rather than a failure.
  if (operation != "track_event") return std::nullopt;
  const auto name = args.find("name");
  if (name == args.end() || !name->is_string()) {
    return CommandResult::failure("missing required argument `name`");
  }
  std::optional<json> props;
  // An explicit null props is treated like an absent one; any other non-object is rejected.
  if (const auto p = args.find("props"); p != args.end() && !p->is_null()) {
    if (!p->is_object()) return CommandResult::failure("`props` must be an object");
    props = *p;
  }
  client_.track_event(name->get<std::string>(), std::move(props));
  return CommandResult::success();
}

}  // namespace quillbay::platform
