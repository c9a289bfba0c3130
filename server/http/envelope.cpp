#include "http/envelope.h"

namespace quillbay::server::http {
namespace {

// Replacing invalid UTF-8 keeps a stray byte in stored text from failing the whole answer.
std::string to_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Response json_response(int status, std::string body) {
  Response response;
  response.status = status;
  response.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
  response.body = std::move(body);
  return response;
}

}  // namespace

Response ok(const nlohmann::json& value, int status) {
  // Written around the value rather than built as {"data": value}, which would copy the
  // whole value first.
  return json_response(status, "{\"data\":" + to_text(value) + "}");
}

Response error(int status, std::string_view message) {
  return json_response(status, to_text({{"statusCode", status}, {"message", message}}));
}

Response error(int status, const std::vector<std::string>& messages) {
  return json_response(status, to_text({{"statusCode", status}, {"message", messages}}));
}

}  // namespace quillbay::server::http
