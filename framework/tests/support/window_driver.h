// Helpers for tests that drive a real application: run the event loop on the main thread
// while a scenario runs on a worker thread, wait for conditions, and read the page back.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "framework/app.h"

namespace testing_support {

using namespace std::chrono_literals;

// Polls `condition` until it holds or `timeout` passes; true when it held.
inline bool wait_until(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = 15s) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return condition();
}

// Evaluates `script` in the window and waits for its value as JSON text. Not on the main
// thread: the loop must be free to serve the request.
inline framework::Result<std::string> evaluate(const framework::WebviewWindow& window,
                                               const std::string& script) {
  auto reply = std::make_shared<std::promise<framework::Result<std::string>>>();
  auto answer = reply->get_future();
  auto handed = window.evaluate_script_with_result(
      script, [reply](framework::Result<std::string> result) { reply->set_value(result); });
  if (!handed) return framework::Error{handed.error()};
  if (answer.wait_for(15s) != std::future_status::ready) {
    return framework::Error{"no answer from the page"};
  }
  return answer.get();
}

// Waits until `script` evaluates to `expected` (JSON text); returns the last value seen.
inline std::string wait_for_value(const framework::WebviewWindow& window, const std::string& script,
                                  const std::string& expected,
                                  std::chrono::milliseconds timeout = 15s) {
  std::string last;
  wait_until(
      [&] {
        auto value = evaluate(window, script);
        last = value ? value.value() : "error: " + value.error();
        return last == expected;
      },
      timeout);
  return last;
}

// Runs the application's loop on this (main) thread and `scenario` on a worker. When the
// scenario returns, the loop is asked to end with `fallback_code` unless it has already ended.
// Returns the loop's exit code, or -1 when the loop could not run.
inline int run_scenario(framework::App& app, const std::function<void()>& scenario,
                        int fallback_code = 100) {
  framework::AppHandle handle = app.handle();
  std::thread worker([&] {
    scenario();
    handle.request_exit(fallback_code);
  });
  auto code = app.run_return();
  worker.join();
  return code ? code.value() : -1;
}

}  // namespace testing_support
