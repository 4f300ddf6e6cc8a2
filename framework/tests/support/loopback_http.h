// A tiny HTTP server for window tests: serves fixed pages from 127.0.0.1 on a free port, one
// request per connection; a path may also hang up without an answer, as a server that cannot be
// reached.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "loopback_listener.h"

namespace testing_support {

class LoopbackHttpServer {
 public:
  LoopbackHttpServer() : listener_(0, [this](velmora::Socket& client) { answer(client); }) {}

  void page(const std::string& path, std::string html) {
    std::lock_guard lock(mutex_);
    pages_[path] = std::move(html);
    hang_ups_.erase(path);
  }

  // Requests for `path` are counted and then closed without an answer, until it gets a page.
  void hang_up(const std::string& path) {
    std::lock_guard lock(mutex_);
    pages_.erase(path);
    hang_ups_.insert(path);
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(listener_.port()) + path;
  }

  int requests(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto found = counts_.find(path);
    return found == counts_.end() ? 0 : found->second;
  }

 private:
  void answer(velmora::Socket& client) {
    std::optional<std::string> request = velmora::testing::read_request_head(client);
    if (!request) return;
    auto first_space = request->find(' ');
    auto second_space = request->find(' ', first_space + 1);
    std::string target = request->substr(first_space + 1, second_space - first_space - 1);
    std::string path = target.substr(0, target.find('?'));
    std::string reply;
    {
      std::lock_guard lock(mutex_);
      ++counts_[path];
      if (hang_ups_.contains(path)) return;
      auto found = pages_.find(path);
      if (found == pages_.end()) {
        reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      } else {
        reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                std::to_string(found->second.size()) +
                "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + found->second;
      }
    }
    (void)velmora::send_all(client, reply);
  }

  mutable std::mutex mutex_;
  std::map<std::string, std::string> pages_;
  std::set<std::string> hang_ups_;
  std::map<std::string, int> counts_;
  // Last, so that it ends (and with it every connection, idle ones the browser opened ahead of
  // time included) before the pages go.
  velmora::testing::LoopbackListener listener_;
};

}  // namespace testing_support
