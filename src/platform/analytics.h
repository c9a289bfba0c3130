#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/service.h"

namespace quillbay::platform {

// Where batches of usage events go.
class AnalyticsSink {
 public:
  virtual ~AnalyticsSink() = default;
  // Delivers one batch (a JSON array of events); returns the error text on failure.
  virtual std::optional<std::string> send(const nlohmann::ordered_json& batch) = 0;
};

// Posts batches as JSON to "<base>/api/v0/events" with the app key in an "App-Key" header.
class HttpAnalyticsSink : public AnalyticsSink {
 public:
  HttpAnalyticsSink(std::string base_url, std::string app_key);
  std::optional<std::string> send(const nlohmann::ordered_json& batch) override;

 private:
  const std::string url_;
  const std::string app_key_;
};

// Appends each event as one JSON line to a local file (used when no app key is set).
class FileAnalyticsSink : public AnalyticsSink {
 public:
  explicit FileAnalyticsSink(std::filesystem::path path);
  std::optional<std::string> send(const nlohmann::ordered_json& batch) override;

 private:
  const std::filesystem::path path_;
};

// The service address an app key selects by its five-character region prefix
// ("A-EU-" + ten digits, "A-US-" + ten digits); nullopt for a key of another form.
std::optional<std::string> analytics_endpoint_for_key(std::string_view app_key);

// Picks the sink for an app key: the key's region endpoint (or `endpoint_override` when
// given), or the local file "<data_dir>/analytics-events.jsonl" when the key is empty or
// malformed.
std::unique_ptr<AnalyticsSink> make_analytics_sink(std::string_view app_key,
                                                   const std::filesystem::path& data_dir,
                                                   std::string_view endpoint_override);

// Records usage events and sends them in batches from a background thread: when a batch
// fills up, when the send interval has passed, and on flush. Recording never blocks on
// the network and never reports a failure to the caller.
class AnalyticsClient {
 public:
  struct Options {
    std::size_t batch_size = 25;
    std::chrono::milliseconds send_interval{5000};
    std::size_t max_pending = 1000;  // oldest events are dropped beyond this
  };

  AnalyticsClient(std::unique_ptr<AnalyticsSink> sink, std::string app_version, Options options);
  // Sends what is pending, then stops the background thread.
  ~AnalyticsClient();

  AnalyticsClient(const AnalyticsClient&) = delete;
  AnalyticsClient& operator=(const AnalyticsClient&) = delete;

  // Records one event; `props` is an object or absent. Any thread.
  void track_event(std::string_view name, std::optional<nlohmann::ordered_json> props = std::nullopt);

  // Waits until every event recorded before the call has been handed to the sink (sent, or
  // its send attempt failed). Any thread.
  void flush();

 private:
  void run();

  const std::unique_ptr<AnalyticsSink> sink_;
  const Options options_;
  const nlohmann::ordered_json system_props_;
  const std::string session_id_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<nlohmann::ordered_json> pending_;  // guarded by mutex_
  std::uint64_t recorded_ = 0;          // events recorded so far; guarded by mutex_
  std::uint64_t handled_ = 0;           // events handed to the sink so far; guarded by mutex_
  std::uint64_t flush_target_ = 0;      // flush requested up to this event; guarded by mutex_
  bool stopping_ = false;               // guarded by mutex_
  std::thread worker_;
};

// The "analytics" service: "plugin:analytics|track_event" {name, props?}.
class AnalyticsService : public Service {
 public:
  explicit AnalyticsService(AnalyticsClient& client) : client_(client) {}

  std::string_view name() const override { return "analytics"; }
  std::optional<CommandResult> call(std::string_view operation,
                                    const nlohmann::ordered_json& args) override;

 private:
  AnalyticsClient& client_;
};

}  // namespace quillbay::platform
