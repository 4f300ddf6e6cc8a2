// The updater tests' HTTPS server, made with OpenSSL over loopback sockets.
#include "tls_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

// Loads the certificate chain and key, then binds a loopback socket with port 0 so the system
// picks a free port. Any failure throws before the accept thread exists, so the destructor never
// runs with a half-built server.
TlsTestServer::TlsTestServer(const std::filesystem::path& cert_file,
                             const std::filesystem::path& key_file) {
  // A client that gives up mid-reply must not kill the test with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  ctx_ = SSL_CTX_new(TLS_server_method());
  if (ctx_ == nullptr || SSL_CTX_use_certificate_chain_file(ctx_, cert_file.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx_, key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
    throw std::runtime_error("test server: cannot load the certificate");
  }
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listener_, 16) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("test server: cannot listen on 127.0.0.1");
  }
  // getsockname wrote the port that was actually chosen back into address. url() builds every test
  // URL from it.
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

// stopping_ is set under the mutex before notifying, so a connection blocked in wait_or_stop
// cannot miss the wake-up. The acceptor is joined first, so connections_ no longer grows while its
// threads are joined.
TlsTestServer::~TlsTestServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopped_.notify_all();
  acceptor_.join();
  for (std::thread& connection : connections_) connection.join();
  close(listener_);
  SSL_CTX_free(ctx_);
}

std::string TlsTestServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

void TlsTestServer::set_reply(const std::string& path, TestReply reply) {
  std::lock_guard lock(mutex_);
  replies_[path] = std::move(reply);
}

std::vector<std::string> TlsTestServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// poll waits at most 50 ms, so a stop is noticed within about that long even when no client
// connects. Each accepted socket gets 5-second read and write timeouts, so a silent client cannot
// hold its thread indefinitely.
void TlsTestServer::accept_loop() {
  while (!stopping_) {
    pollfd ready{listener_, POLLIN, 0};
    if (poll(&ready, 1, 50) <= 0) continue;
    int fd = accept(listener_, nullptr, nullptr);
    if (fd < 0) continue;
    timeval limit{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    // connections_ and active_ are changed under the mutex because serve threads and wait_idle
    // touch active_ concurrently.
    std::lock_guard lock(mutex_);
    ++active_;
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

// Returns true when the whole delay passed and false as soon as the server is stopping. A zero
// delay returns true at once unless the server is already stopping.
bool TlsTestServer::wait_or_stop(std::chrono::milliseconds delay) {
  std::unique_lock lock(mutex_);
  return !stopped_.wait_for(lock, delay, [this] { return stopping_.load(); });
}

void TlsTestServer::serve(int fd) {
  SSL* ssl = SSL_new(ctx_);
  SSL_set_fd(ssl, fd);
  std::string head;
  if (SSL_accept(ssl) == 1) {
    char buffer[4096];
    // Reads only up to the blank line that ends the request head. Any request body is ignored.
    while (head.find("\r\n\r\n") == std::string::npos) {
      int got = SSL_read(ssl, buffer, sizeof buffer);
      if (got <= 0) break;
      head.append(buffer, static_cast<std::size_t>(got));
    }
  }
  // The target is the text between the first two spaces of the request line. For example, "GET
  // /packages/a.msi HTTP/1.1" gives "/packages/a.msi". It is logged even when no reply is set, and
  // such targets get the 404 default.
  std::size_t first = head.find(' ');
  std::size_t second = head.find(' ', first + 1);
  if (first != std::string::npos && second != std::string::npos) {
    std::string target = head.substr(first + 1, second - first - 1);
    TestReply reply{404, "not here", {}, {}};
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(target);
      if (auto found = replies_.find(target); found != replies_.end()) reply = found->second;
    }
    if (wait_or_stop(reply.delay)) {
      std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " Test\r\n";
      // A 204 answer carries neither a Content-Length nor a body.
      if (reply.status != 204)
        out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
      out += "Connection: close\r\n\r\n";
      // With stall_after set, Content-Length still announces the whole body but only that many
      // bytes are written. The client then waits for the rest until the destructor ends the
      // one-hour wait.
      std::size_t body_bytes = reply.stall_after.value_or(reply.body.size());
      if (reply.status != 204) out += reply.body.substr(0, body_bytes);
      SSL_write(ssl, out.data(), static_cast<int>(out.size()));
      if (reply.stall_after) {
        wait_or_stop(std::chrono::hours(1));
      } else {
        SSL_shutdown(ssl);
      }
    }
  }
  SSL_free(ssl);
  close(fd);
  // active_ drops only after the socket is closed, so wait_idle returns once every connection is
  // completely finished.
  std::lock_guard lock(mutex_);
  --active_;
  idle_.notify_all();
}

void TlsTestServer::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return active_ == 0; });
}
