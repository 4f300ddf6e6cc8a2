// Test helper: a child process with its own environment and working directory, whose standard
// input the test writes and whose standard output it reads, line by line.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velmora::testing {

class ChildProcess {
 public:
  // Starts `argv` with the test's environment plus `env` (an empty value removes a variable),
  // in `cwd` when given.
  ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               const std::string& cwd = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Writes one line to the child's standard input; false when the child no longer reads it.
  bool write_line(const std::string& line);

  // The next line of standard output, without its line feed; none when the output ends or the
  // limit passes first.
  std::optional<std::string> read_line(std::chrono::milliseconds limit);

  // Reads lines until one contains `text`; every line read is kept in `seen` when given.
  bool wait_for_line(const std::string& text, std::chrono::milliseconds limit,
                     std::vector<std::string>* seen = nullptr);

  // The exit code, or 128 + the signal number; none when it is still running at the limit.
  std::optional<int> wait_exit(std::chrono::milliseconds limit);

  // SIGTERM, then SIGKILL if it has not ended within a few seconds.
  void stop();

 private:
  pid_t pid_ = -1;
  int in_fd_ = -1;
  int out_fd_ = -1;
  std::string pending_;
  std::optional<int> exit_;
};

}  // namespace velmora::testing
