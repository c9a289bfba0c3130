#include "http/envelope.h"

namespace quillbay::server::http {
namespace {

Response json_response(int status, const nlohmann::json& body) {
  Response response;
  response.status = status;
  response.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
  // Replacing invalid UTF-8 keeps a stray byte in stored text from failing the whole answer.
  response.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return response;
}

}  // namespace

Response ok(const nlohmann::json& value, int status) {
  return json_response(status, {{"data", value}});
}

Response error(int status, std::string_view message) {
  return json_response(status, {{"statusCode", status}, {"message", message}});
}

Response error(int status, const std::vector<std::string>& messages) {
  return json_response(status, {{"statusCode", status}, {"message", messages}});
}

}  // namespace quillbay::server::http
