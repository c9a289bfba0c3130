#pragma once

#include "http/cors.h"
#include "http/message.h"
#include "http/router.h"

namespace quillbay::server::http {

// Turns any parsed request into its answer: CORS preflights, then the registered routes,
// then the interface's files for browser paths outside the API, else a JSON 404/405.
// Stateless and safe to call from many threads at once.
class Pipeline {
 public:
  // `router` must outlive the pipeline and no longer change.
  Pipeline(const Router& router, CorsPolicy cors);

  // Never throws: a failing handler yields a 500 answer (and an error log line).
  Response handle(Request request) const;

 private:
  Response route(Request& request) const;

  const Router& router_;
  CorsPolicy cors_;
};

}  // namespace quillbay::server::http
