// Test helper: a free loopback port, and listeners that serve each connection on a thread.
#include "loopback_listener.h"

#include <chrono>
#include <stdexcept>

namespace velmora::testing {

using namespace velmora;

// Listening on port 0 lets the system choose a free port, which is then read back; nothing
// reserves it once this returns.
std::uint16_t free_port() {
  Result<Socket> listener = listen_loopback(0, 1);
  if (!listener) throw std::runtime_error("no free port: " + listener.error());
  Result<std::uint16_t> port = local_port(listener.value());
  if (!port) throw std::runtime_error("no local port: " + port.error());
  return port.value();
}

LoopbackListener::LoopbackListener(std::uint16_t port, Handler on_connection)
    : on_connection_(std::move(on_connection)) {
  Result<Socket> listening = listen_loopback(port, 64);
  if (!listening) {
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                             listening.error());
  }
  listener_ = std::move(listening).value();
  Result<std::uint16_t> bound = local_port(listener_);
  if (!bound) throw std::runtime_error("no local port: " + bound.error());
  port_ = bound.value();
  // Started last: accept_all uses listener_, and the destructor's wake-up connection needs port_.
  accept_thread_ = std::thread([this] { accept_all(); });
}

LoopbackListener::~LoopbackListener() {
  // Set before the wake-up connection, so accept_all sees it when that accept returns and exits
  // instead of serving it.
  stopping_ = true;
  // A connection of our own ends the waiting accept: neither shutting the listener down nor
  // closing it under the waiting thread does that on every platform.
  (void)connect_loopback(port_, std::chrono::seconds(5));
  accept_thread_.join();
  listener_.close();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    // Shutting down each open client ends handlers blocked in a receive, such as silent(); the
    // threads are joined after the lock is released because serve takes mutex_ to finish.
    for (Socket* client : open_) shutdown_both(*client);
    threads.swap(threads_);
  }
  for (auto& thread : threads) thread.join();
}

void LoopbackListener::accept_all() {
  for (;;) {
    Result<Socket> accepted = accept_connection(listener_);
    if (stopping_) return;
    // Failed accepts are retried until stopping.
    if (!accepted) continue;
    ++accepted_;
    std::lock_guard lock(mutex_);
    // threads_ is guarded because the destructor swaps it out; mutable lets serve take the
    // moved-in socket by non-const reference.
    threads_.emplace_back(
        [this, client = std::move(accepted).value()]() mutable { serve(client); });
  }
}

void LoopbackListener::serve(Socket& connection) {
  {
    std::lock_guard lock(mutex_);
    open_.insert(&connection);
  }
  if (!stopping_) on_connection_(connection);
  // Erase and close share one lock, so the destructor never shuts down a socket that is being
  // closed here.
  std::lock_guard lock(mutex_);
  open_.erase(&connection);
  connection.close();
}

std::optional<std::string> read_request_head(Socket& connection) {
  std::string request;
  char buffer[4096];
  // Body bytes that arrive in the same reads stay in the returned string.
  while (request.find("\r\n\r\n") == std::string::npos) {
    Result<std::size_t> got = receive_some(connection, buffer, sizeof buffer);
    if (!got || got.value() == 0) return std::nullopt;
    request.append(buffer, got.value());
  }
  return request;
}

LoopbackListener::Handler LoopbackListener::replying(std::string reply) {
  return [reply = std::move(reply)](Socket& connection) {
    // One request per connection is answered; a failed send is ignored.
    if (read_request_head(connection)) (void)send_all(connection, reply);
  };
}

LoopbackListener::Handler LoopbackListener::silent() {
  return [](Socket& connection) { (void)receive_until_end(connection); };
}

}  // namespace velmora::testing
