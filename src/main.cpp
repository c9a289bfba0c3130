#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdlib>

#include "shell/app.h"

namespace {

// Diagnostics are discarded unless QUILLBAY_LOG names a level (trace, debug, info, warn,
// error); then they go to standard error.
void configure_logging() {
  const char* level = std::getenv("QUILLBAY_LOG");
  if (level == nullptr || *level == '\0') {
    spdlog::set_default_logger(spdlog::null_logger_mt("quillbay"));
    return;
  }
  auto logger = spdlog::stderr_logger_mt("quillbay");
  logger->set_level(spdlog::level::from_str(level));
  logger->flush_on(spdlog::level::trace);
  spdlog::set_default_logger(logger);
}

}  // namespace

int main(int argc, char** argv) {
  configure_logging();
  return quillbay::shell::run(argc, argv);
}
