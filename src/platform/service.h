#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/command_result.h"

namespace quillbay::platform {

// A platform service the page calls directly through the bridge, as
// "plugin:<name>|<operation>" with a JSON object of arguments. Operations run on the
// main thread and must return quickly.
class Service {
 public:
  virtual ~Service() = default;

  virtual std::string_view name() const = 0;

  // Runs one operation; nullopt when the service has no operation of that name.
  virtual std::optional<CommandResult> call(std::string_view operation,
                                            const nlohmann::ordered_json& args) = 0;

  // Script run in every page before the page's own scripts (empty for none).
  virtual std::string page_script() const { return {}; }
};

}  // namespace quillbay::platform
