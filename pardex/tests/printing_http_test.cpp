// The print routes end to end: requests over real loopback sockets through the route table,
// with the platform's printer backend printing to a private cupsd (queue "kassa", the
// default) and, on Linux, to a device file under /dev/shm.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>
#include <thread>

#include "agent_over_http.h"
#include "every_byte.h"
#include "store/file_ops.h"
#include "support/print_sink.h"
#include "temp_dir.h"

namespace pardex {
namespace {

namespace fs = std::filesystem;
using testing::AgentOverHttp;
using testing::every_byte;
using testing::kEveryByteBase64;
using testing::PrintSink;
using testing::TempDir;
using testing::WireReply;

// Returns the file's bytes, or a marker carrying the read error, so an expectation that compares
// against it fails with the reason in its message.
std::string read_all(const fs::path& path) {
  Result<std::string> bytes = read_whole_file(path);
  return bytes ? bytes.value() : "<unreadable: " + bytes.error() + ">";
}

void write_all(const fs::path& path, const std::string& bytes) {
  // The stream truncates before writing, so writing "" empties an existing file; the temporary
  // stream is closed at the end of the statement.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string print_body(const std::string& base64) {
  return R"({"escpos_base64": ")" + base64 + "\"}";
}

void select(AgentContext& context, std::optional<std::string> name) {
  // Changes the name under the mutex that guards it in the context, so the change does not race
  // with requests that read it.
  std::lock_guard lock(context.selected_printer_mutex);
  context.selected_printer = std::move(name);
}

// A regular file under /dev/shm, which the Linux backend writes as a device.
class DeviceFile {
 public:
  DeviceFile() {
    std::random_device random;
    // A random number in the name keeps separate test runs from sharing one device file.
    path_ = "/dev/shm/velmora-printer-" + std::to_string(random());
    // The file exists and is empty before any job, so the first take() sees only what the jobs
    // since wrote.
    write_all(path_, "");
  }
  // /dev/shm lies outside the TempDir, so the file must be removed here.
  ~DeviceFile() { fs::remove(path_); }
  const std::string& path() const { return path_; }
  // What the last jobs wrote, emptying the file for the next one.
  std::string take() {
    std::string bytes = read_all(path_);
    write_all(path_, "");
    return bytes;
  }

 private:
  std::string path_;
};

// {"detail": prefix + "<the system's message> (os error N)"}; the message differs by platform.
bool is_system_error_detail(const std::string& body, const std::string& prefix) {
  // rfind at position 0 tests that the body starts with the head.
  const std::string head = R"({"detail": ")" + prefix;
  return body.rfind(head, 0) == 0 && body.find(" (os error ") > head.size() &&
         body.ends_with(")\"}");
}

bool has_device_files() {
  std::error_code error;
  // The error_code overload turns a missing or unreachable /dev/shm into false instead of an
  // exception, so the tests skip rather than abort.
  return fs::is_directory("/dev/shm", error);
}

// Starts the agent the way it starts for real: from the settings file in its data directory.
AgentOverHttp agent_with_settings(const TempDir& dir, const std::string& settings) {
  // Written before the agent starts, so the settings come from the file at start-up.
  write_all(dir.path() / "agent_sozlama.json", settings);
  return AgentOverHttp(dir.path());
}

TEST(PrintOverHttp, Base64RulesOnTheWire) {
  if (!has_device_files()) GTEST_SKIP() << "no /dev/shm";
  DeviceFile printer;
  TempDir dir;
  // The printer setting is the device file's path, so every job lands in that file.
  AgentOverHttp agent = agent_with_settings(dir, R"({"printer": ")" + printer.path() + "\"}");

  struct Case {
    std::string body;
    int status;
    std::string printed;  // for 200
  };
  // Every refused body gets this one answer, whatever is wrong with it.
  const std::string refused = R"({"detail": "escpos_base64 kerak"})";
  // Line breaks, JSON-escaped non-ASCII characters and the URL-safe "-" and "_" are skipped while
  // decoding. Refusals cover missing padding, padding before more data, too much padding, and
  // final characters whose bits past the last byte are not zero ("Zh==", "Zm9="), plus values that
  // are not a string and bodies that are not a JSON object.
  const Case cases[] = {
      {print_body("Zm9vYmFy"), 200, "foobar"},
      {print_body(R"(Zm9v\r\n YmFy\n)"), 200, "foobar"},
      {print_body(R"(Zm9v\u2018YmFy)"), 200, "foobar"},
      {print_body("Zm9v-YmFy_"), 200, "foobar"},  // URL-safe characters are dropped
      {print_body("G0AbcAAZ+g=="), 200, std::string("\x1b@\x1bp\x00\x19\xfa", 7)},
      {print_body(""), 200, ""},
      {print_body("Zm9vYg"), 400, ""},
      {print_body("Zg==Zg=="), 400, ""},
      {print_body("Zm9vY==="), 400, ""},
      {print_body("Zh=="), 400, ""},
      {print_body("Zm9="), 400, ""},
      {R"({"escpos_base64": 5})", 400, ""},
      {R"({"escpos_base64": ["Zg=="]})", 400, ""},
      {R"({"escpos_base64": null})", 400, ""},
      {"", 400, ""},
      {"x", 400, ""},
      {"[]", 400, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const WireReply reply = agent.call("POST", "/print", c.body);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.status == 200 ? R"({"status": "bosildi"})" : refused);
    // take() also empties the file, so each case starts from an empty device and a refused case
    // must leave it empty.
    EXPECT_EQ(printer.take(), c.printed);
  }
  // No case creates the queue directory: a job that reaches the device is never queued, and a
  // refused one is never printed.
  EXPECT_FALSE(fs::exists(dir.path() / "chek_navbat"));
}

TEST(PrintOverHttp, TestReceiptAndDrawerBytes) {
  if (!has_device_files()) GTEST_SKIP() << "no /dev/shm";
  DeviceFile printer;
  TempDir dir;
  AgentOverHttp agent = agent_with_settings(dir, R"({"printer": ")" + printer.path() + "\"}");

  WireReply reply = agent.call("POST", "/drawer");
  EXPECT_EQ(reply.body, R"({"status": "ok"})");
  // The length is given because the bytes contain NULs, which would end a plain C string early.
  EXPECT_EQ(printer.take(), std::string("\x1b\x70\x00\x19\xfa\x1b\x70\x01\x19\xfa", 10));

  reply = agent.call("POST", "/test");
  EXPECT_EQ(reply.status, 200);
  const std::string receipt = printer.take();
  // After the head comes a 16-character date and time that depends on the clock, so only head and
  // tail are compared; 17 counts the date, time and its newline, 7 the tail.
  const std::string head = "\x1b@Velmora\nSinov cheki\nPrinter: " + printer.path() + "\n";
  ASSERT_EQ(receipt.size(), head.size() + 17 + 7);
  EXPECT_EQ(receipt.substr(0, head.size()), head);
  // Skipping 16 bytes keeps the date-time's own newline at the front of this 8-byte tail.
  EXPECT_EQ(receipt.substr(head.size() + 16), std::string("\n\n\n\n\x1d\x56\x42\x00", 8));

  // A printer that cannot be opened: 503 with the system's text, nothing queued.
  select(agent.context(), printer.path() + "-missing/p");
  // The selected path names a file inside a directory that does not exist, so opening it fails.
  reply = agent.call("POST", "/drawer");
  EXPECT_EQ(reply.status, 503);
  EXPECT_TRUE(is_system_error_detail(reply.body, "Printer javob bermadi: ")) << reply.body;
  // The drawer command answers 503 instead of queueing.
  EXPECT_FALSE(fs::exists(dir.path() / "chek_navbat"));
}

TEST(PrintOverHttp, ReceiptThatCannotBeQueuedIsRefused) {
  if (!has_device_files()) GTEST_SKIP() << "no /dev/shm";
  TempDir dir;
  // This path cannot be opened, so the print fails and the receipt has to be queued.
  AgentOverHttp agent = agent_with_settings(dir, R"({"printer": "/dev/shm/velmora-no/such"})");
  // A regular file where the queue directory belongs makes the queue write fail: the answer is 507
  // and the file keeps its content.
  write_all(dir.path() / "chek_navbat", "a file in the way");

  const WireReply reply = agent.call("POST", "/print", print_body("Zm9v"));
  EXPECT_EQ(reply.status, 507);
  EXPECT_TRUE(is_system_error_detail(reply.body, "Diskka yozilmadi: ")) << reply.body;
  EXPECT_EQ(read_all(dir.path() / "chek_navbat"), "a file in the way");
}

// The queue, through the spooler on both platforms.
TEST(PrintOverHttp, QueuedReceiptsPrintOldestFirstOnTheNextPrintAndHealthCheck) {
  PrintSink sink("kassa");
  TempDir dir;
  // A name the spooler has no queue for, so each print fails and is queued.
  AgentOverHttp agent = agent_with_settings(dir, R"({"printer": "olib-tashlangan"})");
  const fs::path queue = dir.path() / "chek_navbat";

  // Only the first three are sent now; the fourth prints after the queue and the fifth is queued
  // later.
  const char* receipts[] = {"b25l", "dHdv", "dGhyZWU=", "Zm91cg==", "Zml2ZQ=="};
  for (int i = 0; i < 3; ++i) {
    // A new millisecond for each: names of one millisecond follow their random suffix.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    const WireReply reply = agent.call("POST", "/print", print_body(receipts[i]));
    EXPECT_EQ(reply.status, 202) << reply.body;
    const Json json = reply.json();
    EXPECT_EQ(json.value("status", ""), "navbatda");
    EXPECT_FALSE(json.value("sabab", "").empty());
    // The raw body is checked as well, to pin "status" as the first key.
    EXPECT_EQ(reply.body.rfind(R"({"status": "navbatda", "sabab": ")", 0), 0u);
  }
  // With the printer still failing, all three receipts stay and are counted.
  EXPECT_EQ(agent.call("GET", "/health").body,
            R"({"status": "ok", "navbatda": 3, "printer": "olib-tashlangan", "versiya": 2})");

  // The printer works again: the next print first prints the queue, oldest first.
  select(agent.context(), "kassa");
  // Before its own receipt, the print sends every queued one, so four jobs arrive.
  EXPECT_EQ(agent.call("POST", "/print", print_body(receipts[3])).status, 200);
  for (const char* expected : {"one", "two", "three", "four"}) {
    const std::optional<std::string> job = sink.next_job();
    ASSERT_TRUE(job.has_value()) << expected;
    EXPECT_EQ(*job, expected);
  }
  // Flushing removes the files but keeps the directory.
  EXPECT_TRUE(fs::is_directory(queue));
  EXPECT_TRUE(fs::is_empty(queue));

  // Queued again, then printed by GET /health; other names are never printed or counted.
  select(agent.context(), "olib-tashlangan");
  EXPECT_EQ(agent.call("POST", "/print", print_body(receipts[4])).status, 202);
  // None of these is a non-empty stem followed by a lowercase ".bin", so the flush skips them and
  // the count leaves them out.
  for (const char* ignored : {"1.tmp", "1.BIN", ".bin", "1.bin.txt"}) {
    write_all(queue / ignored, "ignored");
  }
  select(agent.context(), "kassa");
  // With "kassa" selected again, /health prints the queued receipt before counting, so it reports
  // 0.
  EXPECT_EQ(agent.call("GET", "/health").body,
            R"({"status": "ok", "navbatda": 0, "printer": "kassa", "versiya": 2})");
  const std::optional<std::string> job = sink.next_job();
  ASSERT_TRUE(job.has_value());
  EXPECT_EQ(*job, "five");
  // Only the four skipped files remain.
  EXPECT_EQ(std::distance(fs::directory_iterator(queue), fs::directory_iterator()), 4);
}

TEST(PrintOverHttp, UnreadableQueueEntryBlocksTheFlushAndIsCounted) {
  PrintSink sink("kassa");
  TempDir dir;
  AgentOverHttp agent = agent_with_settings(dir, R"({"printer": "kassa"})");
  const fs::path queue = dir.path() / "chek_navbat";
  // Its name sorts between the two files, and as a directory it cannot be read as a receipt.
  fs::create_directories(queue / "1765300000002-000000.bin");  // a directory: cannot be read
  write_all(queue / "1765300000001-000000.bin", "before");
  write_all(queue / "1765300000003-000000.bin", "after");

  // Each check stops at the directory: the first prints "before", and both times the directory and
  // "after" remain and count as 2.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(agent.call("GET", "/health").body,
              R"({"status": "ok", "navbatda": 2, "printer": "kassa", "versiya": 2})");
  }
  // The blocked queue does not stop a new receipt: it prints after the flush stops.
  EXPECT_EQ(agent.call("POST", "/print", print_body("bmV3")).status, 200);
  for (const char* expected : {"before", "new"}) {
    const std::optional<std::string> job = sink.next_job();
    ASSERT_TRUE(job.has_value()) << expected;
    EXPECT_EQ(*job, expected);
  }
  // "after" lies behind the blocking entry, so it is never reached and stays.
  EXPECT_TRUE(fs::exists(queue / "1765300000003-000000.bin"));
  EXPECT_EQ(agent.call("GET", "/health").json()["navbatda"], 2);
}

TEST(PrintOverHttp, RawJobReachesTheSpoolerByteForByte) {
  PrintSink sink("kassa");
  TempDir dir;
  AgentOverHttp agent(dir.path());
  // The printer is chosen through POST /printer rather than the settings file.
  ASSERT_EQ(agent.call("POST", "/printer", R"({"name": "kassa"})").body,
            R"({"status": "ok", "printer": "kassa"})");
  EXPECT_EQ(agent.call("POST", "/print", print_body(kEveryByteBase64)).body,
            R"({"status": "bosildi"})");
  const std::optional<std::string> job = sink.next_job();
  ASSERT_TRUE(job.has_value());
  // Compared with == so that a mismatch reports only the byte count, not 256 raw bytes.
  EXPECT_TRUE(*job == every_byte()) << job->size() << " bytes arrived, not the 256 sent";
}

TEST(PrinterChoiceOverHttp, RefusesWhatIsNotAListedName) {
  TempDir dir;
  // The settings already name "kassa"; every case below must leave both the file and the choice as
  // they are.
  AgentOverHttp agent = agent_with_settings(dir, R"({"origins": [], "printer": "kassa"})");
  // Bodies that are not a JSON object, including the invalid UTF-8 byte 0xff, lack a name; a name
  // that is not a string, or a string that differs from a listed name even only in letter case, is
  // not found.
  const std::pair<const char*, const char*> cases[] = {
      {"x", R"({"detail": "name kerak"})"},
      {"[1]", R"({"detail": "name kerak"})"},
      {"\xff", R"({"detail": "name kerak"})"},
      {R"({"name": 5})", R"({"detail": "Bunday printer topilmadi"})"},
      {R"({"name": true})", R"({"detail": "Bunday printer topilmadi"})"},
      {R"({"name": {"a": 1}})", R"({"detail": "Bunday printer topilmadi"})"},
      {R"({"name": "KASSA"})", R"({"detail": "Bunday printer topilmadi"})"},
      {R"({"name": "yo\u2018q"})", R"({"detail": "Bunday printer topilmadi"})"},
  };
  for (const auto& [body, answer] : cases) {
    const WireReply reply = agent.call("POST", "/printer", body);
    EXPECT_EQ(reply.status, 400) << body;
    EXPECT_EQ(reply.body, answer) << body;
  }
  // Compared byte for byte: no refused request rewrote the file.
  EXPECT_EQ(read_all(dir.path() / "agent_sozlama.json"), R"({"origins": [], "printer": "kassa"})");
  EXPECT_EQ(agent.call("GET", "/printers").json()["current"], "kassa");
}

TEST(PrinterChoiceOverHttp, SavesTheChoiceAndKeepsItWhenTheFileCannotBeWritten) {
  TempDir dir;
  // Unknown keys and nested values must survive a save unchanged.
  AgentOverHttp agent =
      agent_with_settings(dir, R"({"origins": ["http://kassa.test:*"], "x": {"y": [1, 2.5]}})");

  // Every listed name is accepted, a serial port too.
  const Json listed = agent.call("GET", "/printers").json();
  ASSERT_TRUE(listed["printers"].is_array());
  // Whatever names the platform lists, each is accepted exactly as given.
  for (const Json& entry : listed["printers"]) {
    const std::string name = entry["name"];
    const WireReply reply = agent.call("POST", "/printer", Json{{"name", name}}.dump());
    EXPECT_EQ(reply.status, 200) << name << " " << reply.body;
    EXPECT_EQ(reply.json(), (Json{{"status", "ok"}, {"printer", name}}));
  }

  EXPECT_EQ(agent.call("POST", "/printer", R"({"name": "kassa"})").status, 200);
  // The save keeps every other key in its place and order and adds "printer" at the end.
  EXPECT_EQ(read_all(dir.path() / "agent_sozlama.json"),
            R"({"origins": ["http://kassa.test:*"], "x": {"y": [1, 2.5]}, "printer": "kassa"})");
  // An empty body clears the choice, saved as null.
  EXPECT_EQ(agent.call("POST", "/printer", "").body, R"({"status": "ok", "printer": null})");
  EXPECT_EQ(read_all(dir.path() / "agent_sozlama.json"),
            R"({"origins": ["http://kassa.test:*"], "x": {"y": [1, 2.5]}, "printer": null})");

  // The settings file's name is taken by a directory: the save fails, the choice holds.
  fs::remove(dir.path() / "agent_sozlama.json");
  // A directory under the settings file's name makes the save fail.
  fs::create_directories(dir.path() / "agent_sozlama.json");
  const WireReply reply = agent.call("POST", "/printer", R"({"name": "kassa"})");
  EXPECT_EQ(reply.status, 507);
  EXPECT_EQ(reply.body.rfind(R"({"detail": "Diskka yozilmadi: )", 0), 0u) << reply.body;
  EXPECT_NE(reply.body.find("(os error "), std::string::npos) << reply.body;
  // The choice stays in memory although saving it failed, and /health reports the same name.
  EXPECT_EQ(agent.call("GET", "/printers").json()["current"], "kassa");
  EXPECT_EQ(agent.call("GET", "/health").json()["printer"], "kassa");
}

}  // namespace
}  // namespace pardex
