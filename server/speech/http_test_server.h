#pragma once

#include <boost/asio.hpp>

#include <functional>
#include <string>
#include <thread>
#include <vector>

// For the tests of our outbound HTTP clients: a real HTTP/1.1 server on 127.0.0.1 that
// answers every request with the handler's reply, written as separate chunks of a
// chunked body, so that clients see data split wherever the test chooses.
namespace quillbay::server::testing {

struct HttpTestRequest {
  std::string head;  // request line and headers
  std::string body;
};

struct HttpTestReply {
  int status = 200;
  std::string content_type = "application/json";
  std::vector<std::string> chunks;  // written one by one
};

class HttpTestServer {
 public:
  using Handler = std::function<HttpTestReply(const HttpTestRequest&)>;

  explicit HttpTestServer(Handler handler)
      : handler_(std::move(handler)), acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    accept_next();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~HttpTestServer() {
    boost::asio::post(io_, [this] {
      boost::system::error_code ignored;
      acceptor_.close(ignored);
    });
    thread_.join();
  }

  std::string base_url() const {
    return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/v1";
  }
  // Requests seen so far; read it only after the client call returned.
  const std::vector<HttpTestRequest>& requests() const { return requests_; }

 private:
  // Connections are served one at a time on the server thread, synchronously.
  void accept_next() {
    acceptor_.async_accept([this](boost::system::error_code error, boost::asio::ip::tcp::socket socket) {
      if (error) return;
      HttpTestRequest request = read_request(socket);
      requests_.push_back(request);
      write_reply(socket, handler_(request));
      accept_next();
    });
  }

  static HttpTestRequest read_request(boost::asio::ip::tcp::socket& socket) {
    std::string data;
    boost::system::error_code error;
    const std::size_t head_end =
        boost::asio::read_until(socket, boost::asio::dynamic_buffer(data), "\r\n\r\n", error);
    HttpTestRequest request;
    if (error) return request;
    request.head = data.substr(0, head_end);
    std::size_t length = 0;
    for (const char* name : {"Content-Length: ", "content-length: "}) {
      if (auto at = request.head.find(name); at != std::string::npos) {
        length = std::stoul(request.head.substr(at + std::string(name).size()));
      }
    }
    if (data.size() - head_end < length) {
      boost::asio::read(socket, boost::asio::dynamic_buffer(data),
                        boost::asio::transfer_exactly(length - (data.size() - head_end)), error);
    }
    request.body = data.substr(head_end);
    return request;
  }

  static void write_reply(boost::asio::ip::tcp::socket& socket, const HttpTestReply& reply) {
    boost::system::error_code error;
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " X\r\nContent-Type: " +
                       reply.content_type + "\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    boost::asio::write(socket, boost::asio::buffer(head), error);
    for (const std::string& chunk : reply.chunks) {
      if (chunk.empty()) continue;
      char size[32];
      std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
      boost::asio::write(socket, boost::asio::buffer(std::string(size) + chunk + "\r\n"), error);
    }
    boost::asio::write(socket, boost::asio::buffer(std::string("0\r\n\r\n")), error);
    socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, error);
  }

  Handler handler_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::vector<HttpTestRequest> requests_;  // written by the server thread only
  std::thread thread_;
};

}  // namespace quillbay::server::testing
