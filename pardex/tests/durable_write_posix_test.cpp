// The order of the system calls that make a written file survive a power cut: a directory made
// for it flushed into its parent, the bytes flushed under the temporary name, the rename, then
// the directory flushed, all before the reply; and what a failed flush leaves behind. The test
// program defines mkdir, rmdir, fsync, rename and unlink itself, so that the agent's calls come
// here first; they are recorded (and made to fail) while a test asks for it, and otherwise
// passed on to the C library.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "printing/printer_routes.h"
#include "printing/printing.h"
#include "printing_fakes.h"
#include "store/offline_store.h"

namespace {

struct SystemCall {
  std::string name;  // "mkdir", "rmdir", "fsync", "rename" or "unlink"
  std::string path;  // the directory made or removed, the file or directory flushed, the old
                     // name of a rename, the file removed
  std::string to;    // the new name of a rename
};

// The errno that a call fails with instead of running, or 0 to let it run.
using FailureRule = std::function<int(const SystemCall&)>;

std::mutex recording_mutex;
bool recording = false;
std::vector<SystemCall> recorded;
FailureRule failure_rule;

// Records the call while recording; the errno it is to fail with, or 0.
int record(SystemCall call) {
  std::lock_guard lock(recording_mutex);
  if (!recording) return 0;
  const int failure = failure_rule ? failure_rule(call) : 0;
  if (failure == 0) recorded.push_back(std::move(call));
  return failure;
}

// Runs the C library's call unless the rule makes it fail.
template <class Call>
int recorded_call(SystemCall call, Call real) {
  if (const int failure = record(std::move(call)); failure != 0) {
    errno = failure;
    return -1;
  }
  return real();
}

std::string path_of_descriptor(int fd) {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error).string();
}

std::string absolute(const char* path) {
  std::error_code error;
  return std::filesystem::weakly_canonical(std::filesystem::absolute(path), error).string();
}

template <class Function>
Function* next_definition(const char* name) {
  return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fsync(int fd) {
  static const auto real = next_definition<int(int)>("fsync");
  return recorded_call({"fsync", path_of_descriptor(fd), ""}, [&] { return real(fd); });
}

extern "C" int rename(const char* from, const char* to) noexcept {
  static const auto real = next_definition<int(const char*, const char*)>("rename");
  const std::string from_path = absolute(from);
  const std::string to_path = absolute(to);
  return recorded_call({"rename", from_path, to_path}, [&] { return real(from, to); });
}

extern "C" int mkdir(const char* path, mode_t mode) noexcept {
  static const auto real = next_definition<int(const char*, mode_t)>("mkdir");
  // Only a directory actually made is recorded.
  const int made = real(path, mode);
  if (made == 0) (void)record({"mkdir", absolute(path), ""});
  return made;
}

extern "C" int rmdir(const char* path) noexcept {
  static const auto real = next_definition<int(const char*)>("rmdir");
  return recorded_call({"rmdir", absolute(path), ""}, [&] { return real(path); });
}

extern "C" int unlink(const char* path) noexcept {
  static const auto real = next_definition<int(const char*)>("unlink");
  return recorded_call({"unlink", absolute(path), ""}, [&] { return real(path); });
}

namespace pardex {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::TestAgent;

// The system calls made while the action runs; calls that the rule fails are not made.
std::vector<SystemCall> calls_during(const std::function<void()>& action, FailureRule rule = {}) {
  {
    std::lock_guard lock(recording_mutex);
    recorded.clear();
    failure_rule = std::move(rule);
    recording = true;
  }
  action();
  std::lock_guard lock(recording_mutex);
  recording = false;
  failure_rule = {};
  return recorded;
}

std::string describe(const std::vector<SystemCall>& calls) {
  std::string text;
  for (const SystemCall& call : calls) {
    text += call.name + " " + call.path + (call.to.empty() ? "" : " -> " + call.to) + "\n";
  }
  return text;
}

RouteReply post(RouteHandler handler, AgentContext& context, const std::string& body) {
  HttpRequest request = testing::request_with_body("POST", "/", body);
  return handler(context, request);
}

// A POST /print whose printer fails, so that the receipt "foo" is queued.
RouteReply queue_receipt(TestAgent& agent) {
  agent.backend->failure = "offline";
  agent.backend->successes_left = 0;
  return handle_print(*agent.context, Json{{"escpos_base64", "Zm9v"}});
}

TEST(DurableWrite, DirectoriesMadeThenFileFlushedRenamedAndItsDirectoryFlushedBeforeTheReply) {
  struct Case {
    const char* what;
    // Runs the request on the agent and gives its status.
    std::function<int(TestAgent&)> request;
    // The directory that the request makes inside the data directory, if any.
    std::string own_directory;
    // The final name, relative to the data directory.
    std::string target_pattern;
    int status;
  };
  const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  const Case cases[] = {
      {"a receipt queued by POST /print",
       [](TestAgent& agent) { return queue_receipt(agent).status; }, "chek_navbat",
       "chek_navbat/[0-9]+-[0-9a-f]{6}\\.bin", 202},
      {"the settings of POST /printer",
       [](TestAgent& agent) {
         agent.backend->entries = {{"Kassa", "printer"}};
         return post(select_printer_route, *agent.context, R"({"name": "Kassa"})").status;
       },
       "", "agent_sozlama\\.json", 200},
      {"a record of POST /offline/keep",
       [&id](TestAgent& agent) {
         return keep_receipt(*agent.context, Json{{"id", id}, {"body", Json::object()}},
                             [] { return 1765300123.5; })
             .status;
       },
       "chek_internetsiz", "chek_internetsiz/" + id + "\\.json", 200},
  };
  for (const Case& c : cases) {
    // The data directory stands, or it and its parent are made by the request too.
    for (const bool data_dir_stands : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (data_dir_stands ? "" : ", data directory missing"));
      TempDir dir;
      const fs::path top = fs::weakly_canonical(dir.path());
      const fs::path data_dir = data_dir_stands ? top : top / "AppData" / "pardex";
      std::vector<fs::path> made;
      if (!data_dir_stands) made = {top / "AppData", data_dir};
      if (!c.own_directory.empty()) made.push_back(data_dir / c.own_directory);
      TestAgent agent(data_dir);
      int status = 0;
      const std::vector<SystemCall> calls = calls_during([&] { status = c.request(agent); });
      EXPECT_EQ(status, c.status);

      const auto renamed = std::find_if(
          calls.begin(), calls.end(), [](const SystemCall& call) { return call.name == "rename"; });
      ASSERT_NE(renamed, calls.end()) << describe(calls);
      const fs::path temporary = renamed->path;
      const fs::path target = renamed->to;
      EXPECT_EQ(temporary.parent_path(), target.parent_path());
      EXPECT_EQ(temporary.extension(), ".tmp");
      EXPECT_TRUE(std::regex_match(target.lexically_relative(data_dir).generic_string(),
                                   std::regex(c.target_pattern)))
          << target;

      std::vector<SystemCall> expected;
      for (const fs::path& directory : made) {
        expected.push_back({"mkdir", directory.string(), ""});
        expected.push_back({"fsync", directory.parent_path().string(), ""});
      }
      expected.push_back({"fsync", temporary.string(), ""});
      expected.push_back(*renamed);
      expected.push_back({"fsync", target.parent_path().string(), ""});
      EXPECT_EQ(describe(calls), describe(expected));
      EXPECT_TRUE(fs::is_regular_file(target));
      EXPECT_FALSE(fs::exists(temporary));
    }
  }
}

// A receipt answered with 507 is sent again by the page, so no queue file of it may stay; one
// that stays is answered 202, as it will print.
TEST(DurableWrite, FailedFlushOfAQueuedReceiptLeavesAQueueFileOnlyWhenItIsAnswered202) {
  struct Case {
    const char* what;
    bool queue_dir_stands;
    // Which calls fail, given the data directory and the queue directory.
    std::function<FailureRule(const fs::path&, const fs::path&)> rule;
    int status;
    bool queue_file_stays;
  };
  const Case cases[] = {
      {"the queue directory cannot be flushed after the rename", true,
       [](const fs::path&, const fs::path& queue) -> FailureRule {
         return [queue](const SystemCall& call) {
           return call.name == "fsync" && call.path == queue.string() ? EIO : 0;
         };
       },
       507, false},
      {"nor can the renamed file be removed again", true,
       [](const fs::path&, const fs::path& queue) -> FailureRule {
         return [queue](const SystemCall& call) {
           if (call.name == "fsync" && call.path == queue.string()) return EIO;
           return call.name == "unlink" && fs::path(call.path).extension() == ".bin" ? EPERM : 0;
         };
       },
       202, true},
      {"the new queue directory cannot be flushed into the data directory", false,
       [](const fs::path& data_dir, const fs::path&) -> FailureRule {
         return [data_dir](const SystemCall& call) {
           return call.name == "fsync" && call.path == data_dir.string() ? EIO : 0;
         };
       },
       507, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path data_dir = fs::weakly_canonical(dir.path());
    const fs::path queue_dir = data_dir / "chek_navbat";
    if (c.queue_dir_stands) fs::create_directory(queue_dir);
    TestAgent agent(data_dir);
    RouteReply reply;
    const std::vector<SystemCall> calls =
        calls_during([&] { reply = queue_receipt(agent); }, c.rule(data_dir, queue_dir));
    EXPECT_EQ(reply.status, c.status) << describe(calls);
    if (c.status == 507) {
      EXPECT_EQ(reply.body["detail"].get<std::string>().rfind("Diskka yozilmadi: ", 0), 0u)
          << reply.body;
    } else {
      EXPECT_EQ(reply.body["status"], "navbatda") << reply.body;
    }
    std::vector<std::string> left;
    if (fs::exists(queue_dir)) left = testing::names_in(queue_dir);
    ASSERT_EQ(left.size(), c.queue_file_stays ? 1u : 0u) << describe(calls);
    if (c.queue_file_stays) {
      EXPECT_EQ(testing::file_text(queue_dir / left[0]), "foo");
    }
    // A queue directory that could not be made durable was removed again, so the next
    // receipt makes it anew and flushes it.
    if (!c.queue_dir_stands) {
      EXPECT_FALSE(fs::exists(queue_dir)) << describe(calls);
      const std::vector<SystemCall> next = calls_during([&] { reply = queue_receipt(agent); });
      EXPECT_EQ(reply.status, 202);
      ASSERT_GE(next.size(), 2u) << describe(next);
      EXPECT_EQ(describe({next[0], next[1]}),
                describe({{"mkdir", queue_dir.string(), ""}, {"fsync", data_dir.string(), ""}}));
    }
  }
}

}  // namespace
}  // namespace pardex
