// A small server built on the realtime library, for the interoperability tests with the
// official JavaScript client and for the benchmark. It mounts the library on the real HTTP
// listener and registers test namespaces:
//   "/"        echo (events and acknowledgements sent straight back)
//   "/chat"    needs auth.token starting with "good"; echo, whoami, burst, drop, leave, ask
//   "/second"  the same check; whoami
//   "/stats"   what the server saw: disconnect reasons, connects per token, sockets per user
//   "/bench"   answers each "audio" event with a small JSON event
//
// Usage: realtime_test_server [--port N] [--ping-interval MS] [--ping-timeout MS]
//                             [--max-payload BYTES] [--cors-origin ORIGIN] [--threads N]

#include <spdlog/spdlog.h>

#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "http/server.h"
#include "realtime/server.h"

namespace {

using nlohmann::json;
using quillbay::server::realtime::Event;
using quillbay::server::realtime::Handshake;
using quillbay::server::realtime::Socket;
using quillbay::server::realtime::Verdict;
namespace realtime = quillbay::server::realtime;
namespace http = quillbay::server::http;

// What the test namespaces observed; any thread.
struct Observations {
  std::mutex mutex;
  std::vector<std::string> reasons;          // disconnect reasons on "/chat", in order
  std::map<std::string, int> connects;       // "/chat" connects per token
};

void echo(Socket& socket, Event event) {
  if (event.ack_id) return socket.ack(*event.ack_id, std::move(event.arguments));
  socket.emit_arguments(event.name, std::move(event.arguments));
}

void check_token(const Handshake& handshake, std::function<void(Verdict)> decide) {
  const json& token = handshake.auth.contains("token") ? handshake.auth["token"] : json();
  if (token.is_string() && token.get<std::string>().starts_with("good")) {
    return decide(Verdict::admit(token.get<std::string>()));
  }
  decide(Verdict::refuse("invalid token"));
}

void whoami(Socket& socket, Event) {
  socket.emit("whoami", {{"auth", socket.handshake().auth},
                         {"user", socket.user()},
                         {"id", socket.id()},
                         {"nsp", socket.nsp()}});
}

void register_namespaces(realtime::Server& server, Observations& seen) {
  server.of("/").on_connection([](const std::shared_ptr<Socket>& socket) {
    socket->on("echo", echo);
  });

  auto& chat = server.of("/chat");
  chat.use(check_token);
  chat.on_connection([&seen](const std::shared_ptr<Socket>& socket) {
    {
      std::lock_guard lock(seen.mutex);
      ++seen.connects[socket->user()];
    }
    socket->on("echo", echo);
    socket->on("whoami", whoami);
    socket->on("burst", [](Socket& self, Event event) {
      const int count = event.arguments.at(0).value("count", 0);
      for (int i = 0; i < count; ++i) self.emit("seq", i);
    });
    socket->on("drop", [](Socket& self, Event) { self.close_connection(); });
    socket->on("leave", [](Socket& self, Event) { self.disconnect(); });
    // Asks the client a question with an acknowledgement and reports the answer.
    socket->on("ask", [](Socket& self, Event event) {
      self.emit_with_ack("question", std::move(event.arguments),
                         [socket = self.shared_from_this()](realtime::Arguments answer) {
                           socket->emit("answered", json(answer));
                         });
    });
    socket->on_disconnect([&seen](Socket&, const std::string& reason) {
      std::lock_guard lock(seen.mutex);
      seen.reasons.push_back(reason);
    });
  });

  auto& second = server.of("/second");
  second.use(check_token);
  second.on_connection([](const std::shared_ptr<Socket>& socket) { socket->on("whoami", whoami); });

  server.of("/stats").on_connection([&seen, &server](const std::shared_ptr<Socket>& socket) {
    socket->on("reasons", [&seen](Socket& self, Event) {
      std::lock_guard lock(seen.mutex);
      self.emit("reasons", seen.reasons);
    });
    socket->on("connects", [&seen](Socket& self, Event) {
      std::lock_guard lock(seen.mutex);
      self.emit("connects", seen.connects);
    });
    socket->on("sockets-of", [&server](Socket& self, Event event) {
      json found = json::array();
      for (const auto& other : server.sockets_of(event.arguments.at(0).get<std::string>())) {
        found.push_back({{"nsp", other->nsp()}, {"id", other->id()}});
      }
      self.emit("sockets-of", found);
    });
  });

  server.of("/bench").on_connection([](const std::shared_ptr<Socket>& socket) {
    socket->on("audio", [](Socket& self, Event event) {
      const auto* bytes = event.bytes(0);
      self.emit("heard", {{"bytes", bytes ? bytes->size() : 0},
                          {"seq", event.arguments.size() > 1 ? event.arguments[1] : json()}});
    });
  });
}

}  // namespace

int main(int argc, char** argv) {
  realtime::Options options;
  unsigned port = 0;
  const std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
    const std::string& flag = args[i];
    const std::string& value = args[i + 1];
    if (flag == "--port") {
      port = static_cast<unsigned>(std::stoul(value));
    } else if (flag == "--ping-interval") {
      options.ping_interval = std::chrono::milliseconds(std::stol(value));
    } else if (flag == "--ping-timeout") {
      options.ping_timeout = std::chrono::milliseconds(std::stol(value));
    } else if (flag == "--max-payload") {
      options.max_payload = std::stoul(value);
    } else if (flag == "--cors-origin") {
      options.cors_origins.push_back(value);
    } else if (flag == "--threads") {
      options.threads = static_cast<unsigned>(std::stoul(value));
    } else {
      std::cerr << "unknown flag " << flag << "\n";
      return 2;
    }
  }
  spdlog::set_level(spdlog::level::warn);

  http::Server listener({.threads = 1});
  if (auto listening = listener.listen("127.0.0.1", static_cast<std::uint16_t>(port)); !listening) {
    std::cerr << listening.error() << "\n";
    return 1;
  }
  realtime::Server server(options);
  Observations seen;
  register_namespaces(server, seen);
  listener.mount(server.mount());
  std::cout << "realtime test server listening on http://127.0.0.1:" << listener.port()
            << std::endl;
  listener.run([](http::Request) {
    http::Response response;
    response.status = 404;
    return response;
  });
  return 0;
}
