// Test helper: child processes started with posix_spawn, their output read through a pipe.
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace velmora::testing {

// Builds the child's environment from this process's own, with `env` laid over it, and connects
// the child's standard input and output to two pipes. The child's standard error stays the test's.
ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::map<std::string, std::string>& env, const std::string& cwd) {
  // A child that has ended must not take the test down when the test writes to it.
  signal(SIGPIPE, SIG_IGN);
  std::map<std::string, std::string> all;
  for (char** entry = environ; *entry; ++entry) {
    std::string text(*entry);
    auto equals = text.find('=');
    if (equals != std::string::npos) all[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [key, value] : env) {
    // An empty value removes the variable instead of setting it, so `DISPLAY=""` leaves the child
    // with no `DISPLAY` at all.
    if (value.empty()) {
      all.erase(key);
    } else {
      all[key] = value;
    }
  }
  // The char* lists point into `env_texts` and `args`, so these strings must live until
  // `posix_spawn` has copied them.
  std::vector<std::string> env_texts;
  for (const auto& [key, value] : all) env_texts.push_back(key + "=" + value);
  std::vector<char*> env_list;
  for (auto& text : env_texts) env_list.push_back(text.data());
  env_list.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> arg_list;
  for (auto& text : args) arg_list.push_back(text.data());
  arg_list.push_back(nullptr);

  int pipe_fds[2];
  int input_fds[2];
  // `O_CLOEXEC` keeps the child from holding the pipe ends it does not use; only the two `dup2`
  // copies reach it.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0 || pipe2(input_fds, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, input_fds[0], STDIN_FILENO);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  // `posix_spawn` does not search `PATH`, so `argv[0]` must be a path. It returns an error number
  // instead of setting `errno`.
  int failed = posix_spawn(&pid_, arg_list[0], &actions, nullptr, arg_list.data(), env_list.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops its copies of the child's ends, so that `read` sees end-of-file once the
  // child and its descendants have closed standard output.
  close(pipe_fds[1]);
  close(input_fds[0]);
  in_fd_ = input_fds[1];
  if (failed != 0) {
    close(pipe_fds[0]);
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(failed));
  }
  out_fd_ = pipe_fds[0];
}

ChildProcess::~ChildProcess() {
  if (!exit_) stop();
  if (out_fd_ >= 0) close(out_fd_);
  if (in_fd_ >= 0) close(in_fd_);
}

// With `SIGPIPE` ignored, writing to a child that has ended fails here and returns false instead
// of killing the test.
bool ChildProcess::write_line(const std::string& line) {
  std::string text = line + "\n";
  std::size_t written = 0;
  while (written < text.size()) {
    ssize_t put = write(in_fd_, text.data() + written, text.size() - written);
    if (put <= 0) return false;
    written += static_cast<std::size_t>(put);
  }
  return true;
}

// Keeps bytes after the first newline in `pending_` for later calls. At end-of-file it closes the
// pipe and returns only lines already complete, so a final line with no newline is never returned.
std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || out_fd_ < 0) return std::nullopt;
    pollfd ready{out_fd_, POLLIN, 0};
    // A time-out or a failed poll goes back to the top, where the deadline check ends the wait.
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    ssize_t got = read(out_fd_, buffer, sizeof buffer);
    if (got <= 0) {
      close(out_fd_);
      out_fd_ = -1;
      continue;
    }
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
}

bool ChildProcess::wait_for_line(const std::string& text, std::chrono::milliseconds limit,
                                 std::vector<std::string>* seen) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    auto line = read_line(left);
    if (!line) return false;
    if (seen) seen->push_back(*line);
    // Matches `text` anywhere in the line, not just the whole line.
    if (line->find(text) != std::string::npos) return true;
  }
}

std::optional<int> ChildProcess::wait_exit(std::chrono::milliseconds limit) {
  if (exit_) return exit_;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // A child killed by a signal gives 128 plus the signal number, the shell's convention;
      // `SIGABRT` gives 134. The result is cached, since a child can be reaped only once.
      exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exit_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Sends `SIGTERM` and waits five seconds, then `SIGKILL` and waits five more.
void ChildProcess::stop() {
  if (exit_ || pid_ <= 0) return;
  kill(pid_, SIGTERM);
  if (!wait_exit(std::chrono::seconds(5))) {
    kill(pid_, SIGKILL);
    wait_exit(std::chrono::seconds(5));
  }
}

}  // namespace velmora::testing
