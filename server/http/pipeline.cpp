/*
 * Answers each request in a fixed order. A CORS preflight is answered by the policy alone. Any
 * other request runs through the router, and an escaping handler exception becomes a logged 500. A
 * route miss for GET or HEAD outside the API falls back to the interface's files. Every
 * non-preflight answer is decorated with CORS headers, and every answer gets the nosniff header.
 */
#include "http/pipeline.h"

#include <spdlog/spdlog.h>

#include <exception>

#include "http/envelope.h"
#include "http/interface_files.h"

namespace quillbay::server::http {

Pipeline::Pipeline(const Router& router, CorsPolicy cors)
    : router_(router), cors_(std::move(cors)) {}

Response Pipeline::handle(Request request) const {
  Response response;
  if (CorsPolicy::is_preflight(request)) {
    response = cors_.preflight(request);
  } else {
    try {
      response = route(request);
    } catch (const std::exception& e) {
      spdlog::error("handler failed method={} path={} error=\"{}\"", request.method, request.path,
                    e.what());
      response = error(500, "internal server error");
    } catch (...) {
      spdlog::error("handler failed method={} path={} error=unknown", request.method, request.path);
      response = error(500, "internal server error");
    }
    // Error answers carry CORS headers too, or the interface could not read their message.
    cors_.decorate(request, response);
  }
  // This runs after both branches, so preflight answers carry the header too, and set_header
  // replaces any value a handler set.
  response.set_header("X-Content-Type-Options", "nosniff");
  return response;
}

Response Pipeline::route(Request& request) const {
  Router::Match match = router_.match(request.method, request.path);
  switch (match.kind) {
    case Router::Match::Kind::kFound:
      // Handlers read placeholders from the request, so the decoded values are moved there before
      // the handler is called.
      request.path_params = std::move(match.path_params);
      return (*match.handler)(request);
    case Router::Match::Kind::kMethodNotAllowed: {
      Response response =
          error(405, "method " + request.method + " not allowed on " + request.path);
      std::string allow;
      for (const std::string& method : match.allowed_methods) {
        // The separator goes only between names, so ["GET", "HEAD"] gives "GET, HEAD".
        allow += (allow.empty() ? "" : ", ") + method;
      }
      response.set_header("Allow", std::move(allow));
      return response;
    }
    case Router::Match::Kind::kNotFound:
      break;
  }
  // Only route misses reach here, so a 405 never falls back to the page. is_api_path keeps API
  // prefixes answering with a JSON 404.
  if ((request.method == "GET" || request.method == "HEAD") && !is_api_path(request.path)) {
    return interface_file(request);
  }
  return error(404, "no route for " + request.method + " " + request.path);
}

}  // namespace quillbay::server::http
