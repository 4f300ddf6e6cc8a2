// What the raw queues of a private cupsd (started by with_private_cupsd.sh) deliver: a listener
// on the port the script gave a queue, collecting each job's bytes in arrival order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base_names.h"
#include "loopback_listener.h"

namespace pardex::testing {

// The port a queue delivers to, from VELMORA_CUPS_QUEUES; throws std::runtime_error when the
// program does not run under with_private_cupsd.sh or the queue was not made there.
std::uint16_t private_cups_queue_port(std::string_view queue);

class PrintSink {
 public:
  explicit PrintSink(std::string_view queue);
  PrintSink(const PrintSink&) = delete;
  PrintSink& operator=(const PrintSink&) = delete;

  // The bytes of the next job that reaches the queue's device, or nothing when none arrives
  // within `wait`.
  std::optional<std::string> next_job(std::chrono::milliseconds wait = std::chrono::seconds(20));

 private:
  // Reads one job's connection until the device side closes it (or stays silent for 10 s).
  void collect(Socket& connection);

  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::string> jobs_;
  // Last, so that it ends, and with it every connection, before the jobs go.
  velmora::testing::LoopbackListener listener_;
};

}  // namespace pardex::testing
