// The agent's server loop: the descriptor limit raised and the shared state built once, then
// attempt -> notice -> serve or probe -> pause, without end.
#include "agent/server_loop.h"

#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "agent/open_file_limit.h"
#include "http/http_server.h"
#include "http/routes.h"
#include "printing/printing.h"
#include "store/settings.h"
#include "text/text.h"

namespace pardex {
namespace {

constexpr int kListenBacklog = 128;
constexpr std::chrono::milliseconds kProbeConnectTimeout{1000};
constexpr std::chrono::milliseconds kProbeReceiveTimeout{2000};
constexpr std::string_view kProbeRequest = "GET /health HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
constexpr std::string_view kProbeAnswerKey = "\"versiya\"";
static_assert(kProbeRequest.size() == 41);

// Starts one detached thread for the request. When no thread can be started, the request is
// dropped: its connection closes without a reply, and serving goes on. It is never answered
// here, where a client that does not read its reply would hold up every other request.
void dispatch_request(HttpRequest request, const AgentContextPtr& context,
                      const AgentLoopOptions& options) {
  auto pending = std::make_shared<HttpRequest>(std::move(request));
  std::string error;
  (void)options.start_request_thread(
      [pending, reference = context]() mutable {
        handle_request(std::move(*pending), std::move(reference));
      },
      error, kDefaultThreadStack);
}

void serve(Socket listener, const AgentContextPtr& loop_context, const AgentLoopOptions& options,
           LoopStop* stop) {
  AgentContextPtr context = loop_context;  // this serving phase's own reference
  Result<std::unique_ptr<HttpServer>> started = start_http_server(std::move(listener));
  if (!started) return;  // the server closed the socket; the notice None stands
  std::unique_ptr<HttpServer> server = std::move(started).value();
  if (stop) stop->serving_on(server.get());
  while (std::optional<HttpRequest> request = next_request(*server)) {
    dispatch_request(std::move(*request), context, options);
  }
  if (stop) stop->serving_on(nullptr);
  stop_http_server(std::move(server));
}

}  // namespace

void LoopStop::request() {
  std::lock_guard lock(mutex_);
  requested_ = true;
  if (server_) end_accepting(*server_);
  wake_.notify_all();
}

void LoopStop::end_serving() {
  std::lock_guard lock(mutex_);
  if (server_) end_accepting(*server_);
}

bool LoopStop::requested() {
  std::lock_guard lock(mutex_);
  return requested_;
}

bool LoopStop::sleep(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  return !wake_.wait_for(lock, duration, [this] { return requested_; });
}

void LoopStop::serving_on(HttpServer* server) {
  std::lock_guard lock(mutex_);
  server_ = server;
  if (server_ && requested_) end_accepting(*server_);
}

AgentNotice probe_old_agent(std::uint16_t port) {
  Result<Socket> connected = connect_loopback(port, kProbeConnectTimeout);
  if (!connected) return AgentNotice::PortBusy;
  Socket socket = std::move(connected).value();
  (void)set_receive_timeout(socket, kProbeReceiveTimeout);
  (void)send_all(socket, kProbeRequest);  // a failed send still lets the probe read

  std::string answer = receive_until_end(socket);
  // The holder usually ends the connection first, which would leave it a TIME_WAIT entry on
  // the port; a holder without address reuse cannot then be followed on the port for about a
  // minute after it closes. A reset leaves no such entry.
  close_abortively(socket);
  if (!is_valid_utf8(answer)) answer.clear();
  return answer.find(kProbeAnswerKey) != std::string::npos ? AgentNotice::OldAgentRunning
                                                           : AgentNotice::PortBusy;
}

void run_agent_loop(std::filesystem::path data_dir, NoticeCallback on_notice,
                    AgentLoopOptions options, LoopStop* stop) {
  raise_open_file_limit();
  const Json settings = load_settings(data_dir);
  const AgentContextPtr context =
      build_agent_context(std::move(data_dir), settings, std::move(options.backend));
  remove_unanswered_queue_files(context->data_dir);

  while (!stop || !stop->requested()) {
    Result<Socket> listener = listen_loopback(options.port, kListenBacklog);
    if (listener) {
      on_notice(AgentNotice::None);
      serve(std::move(listener).value(), context, options, stop);
    } else {
      on_notice(probe_old_agent(options.port));
    }
    if (!stop) {
      std::this_thread::sleep_for(options.pause);
    } else if (!stop->sleep(options.pause)) {
      break;
    }
  }
}

}  // namespace pardex
