// Test helper: loopback listeners on fixed ports and a minimal HTTP GET.
#include "loopback_listener.h"

#include <chrono>
#include <stdexcept>

namespace velmora::testing {

LoopbackListener::LoopbackListener(int port, Handler on_connection)
    : on_connection_(std::move(on_connection)) {
  Result<Socket> listening = listen_loopback(static_cast<std::uint16_t>(port), 64);
  if (!listening) {
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                             listening.error());
  }
  listener_ = std::move(listening).value();
  Result<std::uint16_t> bound = local_port(listener_);
  port_ = bound ? bound.value() : port;
  accept_thread_ = std::thread([this] {
    while (!stopping_) {
      Result<Socket> accepted = accept_connection(listener_);
      if (!accepted) {
        if (stopping_) return;
        continue;
      }
      ++accepted_;
      std::lock_guard lock(mutex_);
      threads_.emplace_back([this, client = std::move(accepted).value()]() mutable {
        {
          std::lock_guard lock(mutex_);
          open_.insert(&client);
        }
        if (!stopping_) on_connection_(client);
        std::lock_guard lock(mutex_);
        open_.erase(&client);
        client.close();
      });
    }
  });
}

LoopbackListener::~LoopbackListener() {
  stopping_ = true;
  shutdown_both(listener_);
  listener_.close();
  accept_thread_.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    for (Socket* client : open_) shutdown_both(*client);
    threads.swap(threads_);
  }
  for (auto& thread : threads) thread.join();
}

std::optional<std::string> read_request_head(Socket& connection) {
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    Result<std::size_t> got = receive_some(connection, buffer, sizeof buffer);
    if (!got || got.value() == 0) return std::nullopt;
    request.append(buffer, got.value());
  }
  return request;
}

LoopbackListener::Handler LoopbackListener::replying(std::string reply) {
  return [reply = std::move(reply)](Socket& connection) {
    if (read_request_head(connection)) (void)send_all(connection, reply);
  };
}

LoopbackListener::Handler LoopbackListener::silent() {
  return [](Socket& connection) { (void)receive_until_end(connection); };
}

std::optional<std::string> http_get(int port, const std::string& path, const std::string& headers) {
  Result<Socket> connected =
      connect_loopback(static_cast<std::uint16_t>(port), std::chrono::seconds(5));
  if (!connected) return std::nullopt;
  Socket connection = std::move(connected).value();
  (void)set_receive_timeout(connection, std::chrono::seconds(5));
  (void)send_all(connection, "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n" + headers + "\r\n");
  std::string reply = receive_until_end(connection);
  if (reply.empty()) return std::nullopt;
  return reply;
}

}  // namespace velmora::testing
