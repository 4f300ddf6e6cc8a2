// A small HTTPS server on 127.0.0.1 for the updater tests: fixed replies per path, optionally
// late or stalled part-way through the body.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct ssl_ctx_st;

struct TestReply {
  int status = 200;
  std::string body;
  // Wait this long before answering at all.
  std::chrono::milliseconds delay{0};
  // Send the head (announcing the whole body) and this many body bytes, then stall until the
  // server stops.
  std::optional<std::size_t> stall_after;
};

class TlsTestServer {
 public:
  TlsTestServer(const std::filesystem::path& cert_file, const std::filesystem::path& key_file);
  ~TlsTestServer();
  TlsTestServer(const TlsTestServer&) = delete;
  TlsTestServer& operator=(const TlsTestServer&) = delete;

  std::string url(const std::string& path) const;
  void set_reply(const std::string& path, TestReply reply);
  // Request targets in arrival order.
  std::vector<std::string> requests() const;
  // Waits until every accepted connection has been served and closed.
  void wait_idle();

 private:
  void accept_loop();
  void serve(int fd);
  bool wait_or_stop(std::chrono::milliseconds delay);

  ssl_ctx_st* ctx_ = nullptr;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  std::map<std::string, TestReply> replies_;
  std::vector<std::string> requests_;
  std::vector<std::thread> connections_;
  int active_ = 0;
  std::condition_variable idle_;
  std::thread acceptor_;
};
