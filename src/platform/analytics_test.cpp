/*
 * Exercises the analytics client end to end against a local Boost.Beast HTTP server that records
 * each request's target, App-Key header and parsed body. The tests cover batch splitting and
 * flush, and flush returning despite a failing or unreachable service. They also cover the file
 * sink chosen for empty or malformed keys, app key validation, and argument checking in the
 * analytics service.
 */
#include "platform/analytics.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <fstream>
#include <mutex>
#include <thread>

namespace quillbay::platform {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using json = nlohmann::ordered_json;

// A local HTTP receiver standing in for the analytics service: records every request.
class Receiver {
 public:
  // Port 0 lets the system pick a free port, which url() then reports.
  explicit Receiver(unsigned status = 200)
      : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}), status_(status) {
    thread_ = std::thread([this] { serve(); });
  }
  ~Receiver() {
    // serve blocks in accept, so the flag alone cannot stop it. The throwaway connection makes
    // accept return, and the loop then sees the flag and exits.
    stopping_ = true;
    boost::system::error_code ec;
    asio::ip::tcp::socket poke(io_);
    poke.connect(acceptor_.local_endpoint(), ec);  // wakes the blocking accept
    thread_.join();
  }

  std::string url() const {
    return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port());
  }

  struct Request {
    std::string target;
    std::string app_key;
    json body;
  };
  std::vector<Request> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    while (!stopping_) {
      asio::ip::tcp::socket socket(io_);
      boost::system::error_code ec;
      acceptor_.accept(socket, ec);
      // Failed accepts are retried, and the wake-up connection from the destructor is ignored
      // because stopping_ is already set.
      if (ec || stopping_) continue;
      boost::beast::flat_buffer buffer;
      while (true) {
        http::request<http::string_body> request;
        http::read(socket, buffer, request, ec);
        if (ec) break;
        {
          std::lock_guard lock(mutex_);
          // Parsing without exceptions yields a discarded value for a malformed body, which then
          // fails the is_array check in the tests instead of throwing on the server thread.
          requests_.push_back({std::string(request.target()), std::string(request["App-Key"]),
                               json::parse(request.body(), nullptr, false)});
        }
        // 11 selects HTTP/1.1; every request gets the status given to the constructor.
        http::response<http::string_body> response{static_cast<http::status>(status_), 11};
        response.keep_alive(request.keep_alive());
        response.prepare_payload();
        http::write(socket, response, ec);
        // The inner loop keeps serving requests on one connection for as long as the client asks
        // for keep-alive.
        if (ec || !request.keep_alive()) break;
      }
    }
  }

  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  unsigned status_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<Request> requests_;
  std::thread thread_;
};

constexpr const char* kKey = "A-EU-0123456789";

TEST(Analytics, SendsEventsInBatchesAndFlushWaitsForThem) {
  Receiver receiver;
  // A one-hour interval rules out timed sends, so batches come only from filling up or from flush.
  AnalyticsClient client(std::make_unique<HttpAnalyticsSink>(receiver.url(), kKey), "0.1.2",
                         {.batch_size = 3, .send_interval = std::chrono::hours(1)});
  for (int i = 0; i < 7; ++i) {
    client.track_event("event_" + std::to_string(i),
                       i == 0 ? std::optional<json>() : json{{"n", i}});
  }
  client.flush();

  const auto requests = receiver.requests();
  std::vector<std::size_t> sizes;
  std::vector<std::string> names;
  for (const auto& request : requests) {
    EXPECT_EQ(request.target, "/api/v0/events");
    EXPECT_EQ(request.app_key, kKey);
    ASSERT_TRUE(request.body.is_array());
    sizes.push_back(request.body.size());
    for (const auto& event : request.body) names.push_back(event["eventName"]);
  }
  // Seven events in batches of three give two full batches from track_event; the seventh event is
  // sent only because flush asked for it.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{3, 3, 1}));
  EXPECT_EQ(names, (std::vector<std::string>{"event_0", "event_1", "event_2", "event_3", "event_4",
                                             "event_5", "event_6"}));
  const json& first = requests.front().body[0];
  EXPECT_FALSE(first.contains("props")) << "an event without properties carries no object";
  EXPECT_EQ(requests.front().body[1]["props"], (json{{"n", 1}}));
  EXPECT_EQ(first["systemProps"]["appVersion"], "0.1.2");
  // The same session id in the first and last batch shows it stays fixed for the client's
  // lifetime.
  EXPECT_EQ(first["sessionId"], requests.back().body[0]["sessionId"]);
}

TEST(Analytics, FlushReturnsWhenTheServiceFails) {
  Receiver failing(503);
  AnalyticsClient client(std::make_unique<HttpAnalyticsSink>(failing.url(), kKey), "0.1.2", {});
  client.track_event("app_exited");
  client.flush();
  // A single request despite the 503 shows that the failed batch counted as handled and was not
  // retried.
  EXPECT_EQ(failing.requests().size(), 1u);

  // Nobody listening at all.
  AnalyticsClient unreachable(std::make_unique<HttpAnalyticsSink>("http://127.0.0.1:1", kKey),
                              "0.1.2", {});
  // Port 1 on loopback is expected to refuse the connection; flush must still return once the send
  // attempt fails.
  unreachable.track_event("app_exited");
  unreachable.flush();
}

TEST(Analytics, WithoutAKeyEventsGoToALocalFile) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("analytics-test-" + std::to_string(::getpid()));
  // The directory is named by process id and cleared first, so earlier runs leave no lines behind.
  std::filesystem::remove_all(dir);
  // Both clients append to the same file, so the two keys together produce four lines.
  for (const char* key : {"", "not-a-key"}) {
    AnalyticsClient client(make_analytics_sink(key, dir, ""), "0.1.2", {});
    client.track_event("app_started");
    client.track_event("screen_view", json{{"name", "/login"}});
    client.flush();
  }
  std::ifstream in(dir / "analytics-events.jsonl");
  std::vector<json> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0]["eventName"], "app_started");
  EXPECT_EQ(lines[1]["eventName"], "screen_view");
  EXPECT_EQ(lines[1]["props"]["name"], "/login");
  std::filesystem::remove_all(dir);
}

TEST(Analytics, RegionPrefixChoosesTheEndpoint) {
  EXPECT_EQ(analytics_endpoint_for_key("A-EU-0123456789"), "https://eu.aptabase.com");
  EXPECT_EQ(analytics_endpoint_for_key("A-US-9876543210"), "https://us.aptabase.com");
  // Rejected forms: empty, nine and eleven digits, an unknown region, a non-digit and a lowercase
  // prefix.
  for (const char* bad : {"", "A-EU-012345678", "A-EU-01234567890", "A-XX-0123456789",
                          "A-EU-01234x6789", "a-eu-0123456789"}) {
    EXPECT_EQ(analytics_endpoint_for_key(bad), std::nullopt) << bad;
  }
}

TEST(Analytics, ServiceValidatesTheTrackEventArguments) {
  Receiver receiver;
  AnalyticsClient client(std::make_unique<HttpAnalyticsSink>(receiver.url(), kKey), "0.1.2", {});
  AnalyticsService service(client);
  EXPECT_TRUE(service.call("track_event", json{{"name", "a"}})->ok());
  EXPECT_TRUE(service.call("track_event", json{{"name", "b"}, {"props", {{"k", "v"}}}})->ok());
  // A null props is accepted as absent, while a missing name and a string props are rejected
  // before anything is recorded.
  EXPECT_TRUE(service.call("track_event", json{{"name", "c"}, {"props", nullptr}})->ok());
  EXPECT_FALSE(service.call("track_event", json::object())->ok());
  EXPECT_FALSE(service.call("track_event", json{{"name", "d"}, {"props", "text"}})->ok());
  // flush is not an operation of the service, so call reports it as unhandled with nullopt.
  EXPECT_EQ(service.call("flush", json::object()), std::nullopt);
  client.flush();
  std::vector<std::string> names;
  for (const auto& request : receiver.requests()) {
    for (const auto& event : request.body) names.push_back(event["eventName"]);
  }
  // Only the three accepted calls produced events.
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
}

}  // namespace
}  // namespace quillbay::platform
