#pragma once

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quillbay::audio::testing {

// For tests: while alive, the default logger records every line as "<level>: <text>"
// ("warning: …", "info: …", "error: …"). note() adds a line of the test's own to the same
// sequence, to check the order of logging and other effects.
class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<Sink>()), previous_(spdlog::default_logger()) {
    auto logger = std::make_shared<spdlog::logger>("test", sink_);
    logger->set_level(spdlog::level::trace);
    spdlog::set_default_logger(logger);
  }
  ~LogCapture() { spdlog::set_default_logger(previous_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  void note(std::string line) { sink_->add(std::move(line)); }
  std::vector<std::string> lines() const { return sink_->lines(); }

 private:
  class Sink : public spdlog::sinks::base_sink<std::mutex> {
   public:
    void add(std::string line) {
      std::lock_guard lock(lines_mutex_);
      lines_.push_back(std::move(line));
    }
    std::vector<std::string> lines() const {
      std::lock_guard lock(lines_mutex_);
      return lines_;
    }

   protected:
    void sink_it_(const spdlog::details::log_msg& message) override {
      const auto level = spdlog::level::to_string_view(message.level);
      add(std::string(level.data(), level.size()) + ": " +
          std::string(message.payload.data(), message.payload.size()));
    }
    void flush_() override {}

   private:
    mutable std::mutex lines_mutex_;
    std::vector<std::string> lines_;
  };

  std::shared_ptr<Sink> sink_;
  std::shared_ptr<spdlog::logger> previous_;
};

}  // namespace quillbay::audio::testing
