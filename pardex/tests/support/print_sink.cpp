// What the raw queues of a private cupsd deliver, collected job by job.
#include "support/print_sink.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace pardex::testing {

// Splits VELMORA_CUPS_QUEUES into comma-separated name=port items and returns the port of the
// first item whose name matches exactly; items without '=' are skipped. For example,
// "a=6001,b=6002" with queue "b" gives 6002. std::stoul throws on a non-numeric port, and the cast
// keeps only the low 16 bits.
std::uint16_t private_cups_queue_port(std::string_view queue) {
  const char* queues = std::getenv("VELMORA_CUPS_QUEUES");
  if (queues == nullptr) {
    throw std::runtime_error("VELMORA_CUPS_QUEUES is not set: run under with_private_cupsd.sh");
  }
  std::string_view rest = queues;
  while (!rest.empty()) {
    std::string_view item = rest.substr(0, rest.find(','));
    // The last item has no comma after it, so item.size() + 1 passes the end of rest; the min
    // stops the removal at the end.
    rest.remove_prefix(std::min(rest.size(), item.size() + 1));
    std::size_t equals = item.find('=');
    if (equals != std::string_view::npos && item.substr(0, equals) == queue) {
      return static_cast<std::uint16_t>(std::stoul(std::string(item.substr(equals + 1))));
    }
  }
  throw std::runtime_error("the private cupsd has no queue " + std::string(queue));
}

// The port is looked up before the listener starts, so an unknown queue throws before anything
// listens. Each connection the listener hands over goes to collect.
PrintSink::PrintSink(std::string_view queue)
    : listener_(private_cups_queue_port(queue),
                [this](Socket& connection) { collect(connection); }) {}

void PrintSink::collect(Socket& connection) {
  (void)set_receive_timeout(connection, std::chrono::seconds(10));
  // The job is read in full before the lock is taken, so a slow device connection never holds up
  // next_job or other collectors.
  std::string job = receive_until_end(connection);
  std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(job));
  // notify_all wakes every waiting next_job; each one rechecks the queue under the lock.
  arrived_.notify_all();
}

std::optional<std::string> PrintSink::next_job(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  // The predicate is checked again after each wake-up, and false comes back only when the wait
  // runs out with the queue still empty. Jobs come out oldest first.
  if (!arrived_.wait_for(lock, wait, [this] { return !jobs_.empty(); })) return std::nullopt;
  std::string job = std::move(jobs_.front());
  jobs_.pop_front();
  return job;
}

}  // namespace pardex::testing
