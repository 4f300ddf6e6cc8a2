// The single-instance facility between real processes: the hand-over frame, a second start
// handing over to a running copy, a busy running copy, stale files of a crashed copy, and the
// folder the claim lives in.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "child_process.h"
#include "single_instance/hand_over_message.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;

// The probe program's path, taken from the build's SINGLE_INSTANCE_PROBE definition.
const std::string PROBE = SINGLE_INSTANCE_PROBE;

// Invalid bytes in an argument or in the directory come back as U+FFFD; valid multibyte text and
// an empty argument come back unchanged.
TEST(HandOverFrame, CarriesArgumentsAndDirectoryAsValidText) {
  HandOver original{{"/opt/velmora", "--x", "", "bad\xff\xfe end", "ok \xe2\x80\x98"},
                    "/home/k\xc3"};
  auto decoded = decode_hand_over(encode_hand_over(original));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->arguments,
            (std::vector<std::string>{"/opt/velmora", "--x", "", "bad\xef\xbf\xbd\xef\xbf\xbd end",
                                      "ok \xe2\x80\x98"}));
  EXPECT_EQ(decoded->working_directory, "/home/k\xef\xbf\xbd");
}

TEST(HandOverFrame, RefusesMalformedFrames) {
  const std::string whole = encode_hand_over({{"a", "bc"}, "/d"});
  // The 25-byte frame for {"a", "bc"} and "/d"; its prefix announces exactly its own size.
  ASSERT_EQ(hand_over_frame_size(whole), whole.size());
  // Short or cut frames fail on the prefix or the body length. The two hand-built frames carry a
  // correct body length, but a count or a text length that reaches beyond the body.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"cut in the prefix", whole.substr(0, 3)},
      {"cut in the body", whole.substr(0, whole.size() - 1)},
      {"trailing byte", whole + "x"},
      {"count beyond the texts", std::string("\x08\0\0\0\x09\0\0\0\0\0\0\0", 12)},
      {"text longer than the frame", std::string("\x0c\0\0\0\x01\0\0\0\xff\0\0\0\0\0\0\0", 16)},
  };
  for (const auto& [name, frame] : cases) {
    EXPECT_FALSE(decode_hand_over(frame)) << name;
  }
}

// Each test gets its own runtime folder through XDG_RUNTIME_DIR, and an identifier that includes
// this process's id, so tests running at the same time claim nothing in common.
class SingleInstanceProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vsi-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    runtime_dir_ = pattern;
    identifier_ = "uz.velmora.probe" + std::to_string(getpid());
    env_ = {{"XDG_RUNTIME_DIR", runtime_dir_}};
  }
  void TearDown() override { std::filesystem::remove_all(runtime_dir_); }

  // argv starts with the probe path and the identifier, so every hand-over line lists those two
  // first.
  std::unique_ptr<ChildProcess> start(std::vector<std::string> extra = {},
                                      const std::string& cwd = {}) {
    std::vector<std::string> argv{PROBE, identifier_};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return std::make_unique<ChildProcess>(argv, env_, cwd);
  }

  // Waits until the lock is held and the socket listens, so every later start in the test finds
  // the claim taken.
  std::unique_ptr<ChildProcess> start_first(std::vector<std::string> extra = {}) {
    auto first = start(std::move(extra));
    EXPECT_TRUE(first->wait_for_line("claimed", 10s));
    return first;
  }

  std::string path(const std::string& suffix) const {
    return runtime_dir_ + "/" + identifier_ + suffix;
  }

  std::string runtime_dir_;
  std::string identifier_;
  std::map<std::string, std::string> env_;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(SingleInstanceProcesses, SecondStartHandsOverOnTheMainThreadAndEndsWithZero) {
  auto first = start_first();
  const std::string workdir = runtime_dir_ + "/work dir";
  std::filesystem::create_directory(workdir);

  auto started = std::chrono::steady_clock::now();
  // Started in its own working directory with an invalid byte, to see both arrive in the hand-over
  // line.
  auto second = start({"--extra", "bad\xff"}, workdir);
  EXPECT_EQ(second->wait_exit(5s), 0);
  EXPECT_LT(seconds_since(started), 5.0);  // answered, not waited out
  // A later start exits inside enforce_single_instance before it could print "claimed".
  EXPECT_FALSE(second->read_line(100ms)) << "the second start claims nothing";

  auto line = first->read_line(5s);
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, "hand-over thread=main cwd=" + workdir + " args=" + PROBE + "|" + identifier_ +
                       "|--extra|bad\xef\xbf\xbd");

  // Each further start is handed over the same way; the running copy stays the only one.
  auto third = start();
  EXPECT_EQ(third->wait_exit(5s), 0);
  line = first->read_line(5s);
  ASSERT_TRUE(line);
  // The third start runs in the test's own working directory, so only the line's beginning is
  // checked.
  EXPECT_EQ(line->rfind("hand-over thread=main cwd=/", 0), 0u) << *line;
  first->stop();
  EXPECT_EQ(first->wait_exit(5s), 0);
}

// Six starts race for the flock; exactly one wins, and the others retry finding its socket while
// it sets up.
TEST_F(SingleInstanceProcesses, StartsInQuickSuccessionLeaveOneRunningCopy) {
  std::vector<std::unique_ptr<ChildProcess>> starts;
  for (int i = 0; i < 6; ++i) starts.push_back(start());
  int ended = 0;
  ChildProcess* running = nullptr;
  for (auto& process : starts) {
    // The copy that keeps running does not end within 5 s, so this wait does not return 0 for it.
    if (process->wait_exit(5s) == 0) {
      ++ended;
      EXPECT_FALSE(process->read_line(100ms)) << "a later start claims nothing";
    } else {
      running = process.get();
    }
  }
  EXPECT_EQ(ended, 5);
  ASSERT_NE(running, nullptr);
  std::vector<std::string> seen;
  EXPECT_TRUE(running->wait_for_line("claimed", 5s, &seen));
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(running->wait_for_line("hand-over thread=main", 5s, &seen)) << i;
  }
}

TEST_F(SingleInstanceProcesses, UnreadableWorkingDirectoryArrivesEmpty) {
  auto first = start_first();
  const std::string gone = runtime_dir_ + "/gone";
  std::filesystem::create_directory(gone);
  // The shell enters the folder, removes it and execs the probe there, so getcwd fails with
  // something other than ERANGE.
  std::vector<std::string> argv{"/bin/sh",  "-c", "cd \"$1\" && rmdir \"$1\" && exec \"$2\" \"$3\"",
                                "sh",       gone, PROBE,
                                identifier_};
  ChildProcess second(argv, env_);
  EXPECT_EQ(second.wait_exit(5s), 0);
  auto line = first->read_line(5s);
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, "hand-over thread=main cwd= args=" + PROBE + "|" + identifier_);
}

// The running copy's main thread sleeps for 14 s, so the sender's connection and frame wait in the
// socket queue and the 10-second answer wait runs out. The sender still ends with 0.
TEST_F(SingleInstanceProcesses, SecondStartWaitsOutABusyRunningCopyAndEndsWithZero) {
  auto first = start_first({"--busy-ms", "14000"});
  auto started = std::chrono::steady_clock::now();
  auto second = start();
  EXPECT_EQ(second->wait_exit(13s), 0);
  const double waited = seconds_since(started);
  EXPECT_GE(waited, 9.9);
  EXPECT_LT(waited, 13.0);

  // Once serving again, the running copy takes the late hand-over like any other (its sender
  // is gone) and keeps answering new starts.
  std::vector<std::string> seen;
  ASSERT_TRUE(first->wait_for_line("serving", 10s, &seen));
  // The queued frame is whole, so it is delivered; the answer goes to a closed socket, and
  // MSG_NOSIGNAL keeps the running copy alive.
  EXPECT_TRUE(first->wait_for_line("hand-over thread=main", 5s));
  started = std::chrono::steady_clock::now();
  auto third = start();
  EXPECT_EQ(third->wait_exit(5s), 0);
  EXPECT_LT(seconds_since(started), 5.0);
  EXPECT_TRUE(first->wait_for_line("hand-over thread=main", 5s));
  EXPECT_FALSE(first->wait_exit(0ms)) << "the running copy survives a sender that gave up";
}

// 24 starts against a backlog of 16: those that cannot connect give up after about a second of
// attempts, and the rest after the 10-second answer wait.
TEST_F(SingleInstanceProcesses, ManyStartsAtABusyRunningCopyAllEndWithinTheirLimits) {
  // More starts than the receiver's queue of waiting connections holds: those that find no
  // room give up after their attempts, the others after their 10-second wait.
  auto first = start_first({"--busy-ms", "16000"});
  std::vector<std::unique_ptr<ChildProcess>> starts;
  for (int i = 0; i < 24; ++i) starts.push_back(start());
  auto started = std::chrono::steady_clock::now();
  for (auto& process : starts) EXPECT_EQ(process->wait_exit(13s), 0);
  EXPECT_LT(seconds_since(started), 13.0);
}

// The lock file is not locked, so the new copy's flock succeeds, and it unlinks the dead socket
// before binding.
TEST_F(SingleInstanceProcesses, StaleFilesOfACrashedCopyDoNotBlockANewFirstCopy) {
  // What a killed copy leaves: an unlocked lock file and a socket file nobody listens on.
  { std::ofstream(path(".lock")) << "x"; }
  int stale = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path(".sock").c_str());
  // The socket is bound and then closed without listening, leaving a file on which connect fails.
  ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(stale);

  auto first = start_first();
  auto second = start();
  EXPECT_EQ(second->wait_exit(5s), 0);
  EXPECT_TRUE(first->wait_for_line("hand-over thread=main", 5s));

  // A copy killed outright releases its claim with the process.
  kill(first->pid(), SIGKILL);
  // Killing the process closes its lock descriptor, which frees the flock. The next first copy
  // unlinks the old socket file.
  EXPECT_EQ(first->wait_exit(5s), 128 + SIGKILL);
  auto next = start_first();
  auto after = start();
  EXPECT_EQ(after->wait_exit(5s), 0);
  EXPECT_TRUE(next->wait_for_line("hand-over thread=main", 5s));
}

TEST_F(SingleInstanceProcesses, ClaimWithoutReceiverGivesUpAfterItsAttempts) {
  // Someone holds the claim but never sets up a receiver.
  int lock = open(path(".lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(lock, 0);
  // The test process holds the lock on its own descriptor, so the probe's flock fails with
  // EWOULDBLOCK, yet no socket ever appears.
  ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
  auto started = std::chrono::steady_clock::now();
  auto second = start();
  EXPECT_EQ(second->wait_exit(8s), 0);
  const double waited = seconds_since(started);
  // 39 pauses of 25 ms give at least 0.975 s, with a margin kept below that.
  EXPECT_GE(waited, 0.95);  // 40 attempts, 25 ms apart
  EXPECT_LT(waited, 8.0);
  // The ignored send error still ends the start with 0 and no output.
  EXPECT_FALSE(second->read_line(100ms));
  close(lock);
}

TEST_F(SingleInstanceProcesses, WithoutRuntimeDirectoryClaimsInAPrivateTmpFolder) {
  // An empty value fails the absolute-path test, so the claim falls back to
  // "/tmp/<identifier>-<uid>".
  env_["XDG_RUNTIME_DIR"] = "";
  const std::string folder = "/tmp/" + identifier_ + "-" + std::to_string(getuid());
  std::filesystem::remove_all(folder);

  auto first = start_first();
  struct stat info {};
  ASSERT_EQ(lstat(folder.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_TRUE(std::filesystem::exists(folder + "/" + identifier_ + ".sock"));
  auto second = start();
  EXPECT_EQ(second->wait_exit(5s), 0);
  EXPECT_TRUE(first->wait_for_line("hand-over thread=main", 5s));
  first->stop();

  // A folder of that name that others may write to is not trusted.
  std::filesystem::remove_all(folder);
  ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
  // chmod sets 0777 outright, since mkdir's mode is reduced by the umask.
  chmod(folder.c_str(), 0777);
  auto refused = start();
  // check_private_dir rejects the group and other bits, so the claim fails and the probe reports
  // it and returns 1.
  EXPECT_EQ(refused->wait_exit(5s), 1);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace velmora
