// The order of the system calls that make a written file survive a power cut: the bytes
// flushed under the temporary name, the rename, then the directory flushed, all before the
// reply. The test program defines fsync and rename itself, so that the agent's calls come here
// first; they are recorded while a test asks for it and then passed on to the C library.
#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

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
  std::string name;  // "fsync" or "rename"
  std::string path;  // the file or directory flushed, or the old name
  std::string to;    // the new name of a rename
};

std::mutex recording_mutex;
bool recording = false;
std::vector<SystemCall> recorded;

void record(SystemCall call) {
  std::lock_guard lock(recording_mutex);
  if (recording) recorded.push_back(std::move(call));
}

std::string path_of_descriptor(int fd) {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error).string();
}

std::string absolute(const char* path) {
  std::error_code error;
  return std::filesystem::weakly_canonical(std::filesystem::absolute(path), error).string();
}

}  // namespace

extern "C" int fsync(int fd) {
  using Fsync = int (*)(int);
  static const auto real = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
  record({"fsync", path_of_descriptor(fd), ""});
  return real(fd);
}

extern "C" int rename(const char* from, const char* to) noexcept {
  using Rename = int (*)(const char*, const char*);
  static const auto real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
  const std::string from_path = absolute(from);
  const int result = real(from, to);
  record({"rename", from_path, absolute(to)});
  return result;
}

namespace pardex {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::TestAgent;

// The system calls made while the action runs.
std::vector<SystemCall> calls_during(const std::function<void()>& action) {
  {
    std::lock_guard lock(recording_mutex);
    recorded.clear();
    recording = true;
  }
  action();
  std::lock_guard lock(recording_mutex);
  recording = false;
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

TEST(DurableWrite, FileFlushedThenRenamedThenItsDirectoryFlushedBeforeTheReply) {
  struct Case {
    const char* what;
    // Runs the request on the agent and gives its status.
    std::function<int(TestAgent&)> request;
    // The final name, relative to the data directory.
    std::string target_pattern;
    int status;
  };
  const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  const Case cases[] = {
      {"a receipt queued by POST /print",
       [](TestAgent& agent) {
         agent.backend->failure = "offline";
         agent.backend->successes_left = 0;
         return handle_print(*agent.context, Json{{"escpos_base64", "Zm9v"}}).status;
       },
       "chek_navbat/[0-9]+-[0-9a-f]{6}\\.bin", 202},
      {"the settings of POST /printer",
       [](TestAgent& agent) {
         agent.backend->entries = {{"Kassa", "printer"}};
         return post(select_printer_route, *agent.context, R"({"name": "Kassa"})").status;
       },
       "agent_sozlama\\.json", 200},
      {"a record of POST /offline/keep",
       [&id](TestAgent& agent) {
         return keep_receipt(*agent.context, Json{{"id", id}, {"body", Json::object()}},
                             [] { return 1765300123.5; })
             .status;
       },
       "chek_internetsiz/" + id + "\\.json", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path data_dir = fs::weakly_canonical(dir.path());
    TestAgent agent(data_dir);
    int status = 0;
    const std::vector<SystemCall> calls = calls_during([&] { status = c.request(agent); });
    EXPECT_EQ(status, c.status);

    EXPECT_EQ(calls.size(), 3u) << describe(calls);
    if (calls.size() != 3) continue;
    EXPECT_EQ(calls[0].name, "fsync") << describe(calls);
    EXPECT_EQ(calls[1].name, "rename") << describe(calls);
    EXPECT_EQ(calls[2].name, "fsync") << describe(calls);
    const fs::path temporary = calls[1].path;
    const fs::path target = calls[1].to;
    EXPECT_EQ(calls[0].path, temporary.string()) << describe(calls);
    EXPECT_EQ(temporary.parent_path(), target.parent_path());
    EXPECT_EQ(temporary.extension(), ".tmp");
    EXPECT_TRUE(std::regex_match(target.lexically_relative(data_dir).generic_string(),
                                 std::regex(c.target_pattern)))
        << target;
    EXPECT_EQ(calls[2].path, target.parent_path().string()) << describe(calls);
    EXPECT_TRUE(fs::is_regular_file(target));
    EXPECT_FALSE(fs::exists(temporary));
  }
}

}  // namespace
}  // namespace pardex
