// The printer routes through their handlers, with a recording printer backend, a scratch
// data directory and requests with a given body.
#include "printing/printer_routes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "agent/agent_start.h"
#include "fake_request.h"
#include "http/routes.h"
#include "pardex/pyjson.h"
#include "printing/printing.h"
#include "printing_fakes.h"
#include "store/file_ops.h"
#include "store/settings.h"

namespace pardex {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::TestAgent;

// The handler is called directly, without the route table. get below does the same with an empty
// body.
RouteReply post(RouteHandler handler, AgentContext& context, const std::string& body) {
  HttpRequest request = testing::request_with_body("POST", "/", body);
  return handler(context, request);
}

RouteReply get(RouteHandler handler, AgentContext& context) {
  HttpRequest request = testing::request_with_body("GET", "/", "");
  return handler(context, request);
}

// The raw file is compared so that key order and spacing are checked. "<unreadable>" makes a
// missing file show up in the failure instead of comparing as an empty string.
std::string settings_text(const fs::path& data_dir) {
  Result<std::string> text = read_whole_file(data_dir / "agent_sozlama.json");
  return text ? text.value() : "<unreadable>";
}

std::string wire(const RouteReply& reply) {
  return pyjson::dumps(reply.body, true);
}

// The literal is split after \x98 because a hex escape takes every hex digit that follows, and
// "\x982" would be a single escape.
const std::vector<PrinterEntry> kEntries = {{"Kassa", "printer"},
                                            {"Oshxona \xe2\x80\x98"
                                             "2",
                                             "printer"},
                                            {"COM3", "port"}};

// On a fresh directory the health check reports nothing queued, no printer, and it does not create
// the queue folder.
TEST(HealthRoute, ReportsQueueCountAndPrinter) {
  TempDir dir;
  TestAgent agent(dir.path());
  RouteReply reply = get(health_route, *agent.context);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(wire(reply), R"({"status": "ok", "navbatda": 0, "printer": null, "versiya": 2})");
  EXPECT_FALSE(fs::exists(dir.path() / "chek_navbat"));

  // A queue that cannot be printed is counted; a selected name is reported.
  const fs::path queue = dir.path() / "chek_navbat";
  // A directory named like a queued job cannot be printed. It is still counted, and it holds back
  // 2.bin, so the backend sees no attempt.
  fs::create_directories(queue / "1.bin");
  std::ofstream(queue / "2.bin") << "x";
  {
    // selected_printer is shared with the routes, so it is only written under its mutex.
    std::lock_guard lock(agent.context->selected_printer_mutex);
    agent.context->selected_printer =
        "Oshxona \xe2\x80\x98"
        "2";
  }
  reply = get(health_route, *agent.context);
  EXPECT_EQ(wire(reply), R"({"status": "ok", "navbatda": 2, "printer": "Oshxona \u2018)"
                         "2\", \"versiya\": 2}");
  EXPECT_EQ(agent.backend->attempts, 0);

  // Once the blocking entry is gone, the flush prints the rest on the selected printer.
  fs::remove(queue / "1.bin");
  // This health call flushes the queue: 2.bin is printed once, on the selected printer, and the
  // count drops to 0.
  reply = get(health_route, *agent.context);
  EXPECT_EQ(reply.body["navbatda"], 0);
  ASSERT_EQ(agent.backend->recorded().size(), 1u);
  EXPECT_EQ(agent.backend->recorded()[0].printer, std::optional<std::string>("Oshxona \xe2\x80\x98"
                                                                             "2"));
}

// With no entries the list is empty and current is null. The held name is then reported even
// though the backend does not list it.
TEST(PrintersRoute, ListsEntriesAndTheHeldChoice) {
  TempDir dir;
  TestAgent agent(dir.path());
  EXPECT_EQ(wire(get(printers_route, *agent.context)),
            R"({"printers": [], "current": null, "versiya": 2})");

  agent.backend->entries = kEntries;
  {
    std::lock_guard lock(agent.context->selected_printer_mutex);
    agent.context->selected_printer = "Gone";
  }  // reported even when not listed
  EXPECT_EQ(wire(get(printers_route, *agent.context)),
            R"({"printers": [{"name": "Kassa", "kind": "printer"}, )"
            R"({"name": "Oshxona \u20182", "kind": "printer"}, {"name": "COM3", "kind": "port"}], )"
            R"("current": "Gone", "versiya": 2})");
}

// The agent starts with "Kassa" chosen. A body that is not a JSON object with a name, including
// truncated JSON, is answered with "name kerak". An object whose name is not exactly a listed name
// gets "Bunday printer topilmadi": a non-string, a different case, a trailing space, an empty
// string, or an ASCII apostrophe instead of U+2018. After every refusal the choice is unchanged
// and no settings file exists.
TEST(SelectPrinterRoute, RefusesBadBodiesAndUnknownNames) {
  TempDir dir;
  TestAgent agent(dir.path(), "Kassa");
  agent.backend->entries = kEntries;
  const std::pair<const char*, const char*> cases[] = {
      {"x", "name kerak"},
      {"[]", "name kerak"},
      {"\"Kassa\"", "name kerak"},
      {"{\"name\": \"Kassa\"", "name kerak"},
      {"{\"name\": 5}", "Bunday printer topilmadi"},
      {"{\"name\": true}", "Bunday printer topilmadi"},
      {"{\"name\": [\"Kassa\"]}", "Bunday printer topilmadi"},
      {"{\"name\": {}}", "Bunday printer topilmadi"},
      {"{\"name\": \"kassa\"}", "Bunday printer topilmadi"},
      {"{\"name\": \"Kassa \"}", "Bunday printer topilmadi"},
      {"{\"name\": \"\"}", "Bunday printer topilmadi"},
      {"{\"name\": \"Oshxona '2\"}", "Bunday printer topilmadi"},
  };
  for (const auto& [body, detail] : cases) {
    const RouteReply reply = post(select_printer_route, *agent.context, body);
    EXPECT_EQ(reply.status, 400) << body;
    EXPECT_EQ(reply.body, (Json{{"detail", detail}})) << body;
  }
  EXPECT_EQ(current_printer(*agent.context), std::optional<std::string>("Kassa"));
  EXPECT_FALSE(fs::exists(dir.path() / "agent_sozlama.json"));
}

// The first save creates the missing nested directories and writes only the printer key.
TEST(SelectPrinterRoute, SavesTheChoiceKeepingOtherKeysInOrder) {
  TempDir dir;
  const fs::path data_dir = dir.path() / "new" / "nested";  // created by the first save
  TestAgent agent(data_dir);
  agent.backend->entries = kEntries;

  RouteReply reply = post(select_printer_route, *agent.context, "{\"name\": \"COM3\"}");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(wire(reply), R"({"status": "ok", "printer": "COM3"})");
  EXPECT_EQ(current_printer(*agent.context), std::optional<std::string>("COM3"));
  EXPECT_EQ(settings_text(data_dir), R"({"printer": "COM3"})");

  // Existing keys keep their places; "printer" stays where it was or goes last.
  std::ofstream(data_dir / "agent_sozlama.json") << R"({"origins": ["https://a.example"], "x": 1})";
  reply = post(select_printer_route, *agent.context,
               "{\"name\": \"Oshxona \\u2018"
               "2\", \"extra\": 1}");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(wire(reply), R"({"status": "ok", "printer": "Oshxona \u20182"})");
  EXPECT_EQ(settings_text(data_dir),
            "{\"origins\": [\"https://a.example\"], \"x\": 1, \"printer\": \"Oshxona \xe2\x80\x98"
            "2\"}");

  std::ofstream(data_dir / "agent_sozlama.json") << R"({"printer": "A", "origins": []})";
  // An empty body selects no printer, unlike the malformed bodies above. "printer" keeps its first
  // position and becomes null.
  reply = post(select_printer_route, *agent.context, "");  // empty body: no name, the default
  EXPECT_EQ(wire(reply), R"({"status": "ok", "printer": null})");
  EXPECT_EQ(current_printer(*agent.context), std::nullopt);
  EXPECT_EQ(settings_text(data_dir), R"({"printer": null, "origins": []})");

  // An explicit null gives the same result, and the file is left as it was.
  reply = post(select_printer_route, *agent.context, "{\"name\": null}");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(settings_text(data_dir), R"({"printer": null, "origins": []})");
}

// The data directory lies below a regular file, so it cannot be created.
TEST(SelectPrinterRoute, UnwritableDataDirectoryKeepsTheChoiceInMemory) {
  TempDir dir;
  const fs::path in_the_way = dir.path() / "file";
  std::ofstream(in_the_way) << "not a directory";
  TestAgent agent(in_the_way / "data");
  agent.backend->entries = kEntries;

  const RouteReply reply = post(select_printer_route, *agent.context, "{\"name\": \"Kassa\"}");
  EXPECT_EQ(reply.status, 507);
  const std::string detail = reply.body.value("detail", "");
  // rfind with position 0 is a starts-with check.
  EXPECT_EQ(detail.rfind("Diskka yozilmadi: ", 0), 0u) << detail;
  EXPECT_NE(detail.find(" (os error "), std::string::npos) << detail;
  // The reply carries only the detail. The choice is still held in memory, as the printers route
  // shows.
  EXPECT_EQ(reply.body.size(), 1u);
  EXPECT_EQ(get(printers_route, *agent.context).body["current"], "Kassa");
}

// Each thread saves 60 times with its own name. Neither save may be refused or lose the origins,
// the file must end with one of the two names, and no other file may be left beside it.
TEST(SelectPrinterRoute, TwoAtOnceEachSaveTheWholeFile) {
  TempDir dir;
  TestAgent agent(dir.path());
  agent.backend->entries = kEntries;
  // Many origins, so that each save takes a while and the two overlap.
  Json settings = Json::object();
  settings["origins"] = Json::array();
  for (int i = 0; i < 2000; ++i) {
    settings["origins"].push_back("https://kassa" + std::to_string(i) + ".velmora.uz");
  }
  // 2000 origins make each save long enough for the two threads to overlap.
  testing::write_file(dir.path() / "agent_sozlama.json", pyjson::dumps(settings, false));

  constexpr int kRounds = 60;
  std::atomic<int> refused{0};
  std::mutex detail_mutex;
  std::string detail;
  auto choose = [&](const char* body) {
    for (int i = 0; i < kRounds; ++i) {
      const RouteReply reply = post(select_printer_route, *agent.context, body);
      if (reply.status != 200) {
        ++refused;
        std::lock_guard lock(detail_mutex);
        detail = wire(reply);
      }
    }
  };
  std::thread first(choose, "{\"name\": \"Kassa\"}");
  std::thread second(choose, "{\"name\": \"COM3\"}");
  first.join();
  second.join();

  EXPECT_EQ(refused, 0) << detail;
  const Json saved = load_settings(dir.path());
  EXPECT_EQ(saved["origins"], settings["origins"]);
  EXPECT_TRUE(saved["printer"] == "Kassa" || saved["printer"] == "COM3") << saved["printer"];
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"agent_sozlama.json"});
}

// A printer that fails three jobs of every eight and takes a moment over each job, so that a
// flush that ran beside another would print some receipts twice.
class FlakyPrinter : public PrinterBackend {
 public:
  // Once set, every job prints and attempts_ stops counting, because the && skips the increment.
  std::atomic<bool> recovered{false};

  std::vector<PrinterEntry> list_printers() const override { return {}; }
  Status print_raw(std::string_view bytes, const std::optional<std::string>&) const override {
    // The sleep happens before the lock, so concurrent jobs overlap.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    std::lock_guard lock(mutex_);
    // Attempts 0, 1 and 2 of each eight fail, then 3 to 7 succeed: attempt 8 fails again.
    if (!recovered && attempts_++ % 8 < 3) return Error{"qog\xe2\x80\x98oz tugadi"};
    // Each successful job is counted by its bytes, so a duplicate shows up as a count of 2.
    ++printed_[std::string(bytes)];
    return Status::success();
  }
  std::map<std::string, int> printed() const {
    std::lock_guard lock(mutex_);
    return printed_;
  }

 private:
  // These are mutable because print_raw is const in the interface.
  mutable std::mutex mutex_;
  mutable int attempts_ = 0;
  mutable std::map<std::string, int> printed_;
};

// Standard base64 with '=' padding. "ab" packs into 0x616200; the 6-bit groups 24, 22 and 8 give
// "YWI", then one '=' for the missing third byte: "YWI=".
std::string base64(std::string_view bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // Going through unsigned char stops bytes of 0x80 and above from sign-extending into the upper
    // bits.
    std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
    text += kAlphabet[(group >> 18) & 63];
    text += kAlphabet[(group >> 12) & 63];
    text += i + 1 < bytes.size() ? kAlphabet[(group >> 6) & 63] : '=';
    text += i + 2 < bytes.size() ? kAlphabet[group & 63] : '=';
  }
  return text;
}

// One request through the route table; its reply.
HttpReply answer(const AgentContextPtr& context, const std::string& method,
                 const std::string& target, const std::string& body = "") {
  auto exchange = std::make_shared<testing::FakeExchange>();
  handle_request(testing::fake_request(method, target, {}, exchange, body), context);
  // If the handler sent no reply, status 0 is returned, which the callers count as a bad reply.
  return exchange->replies.empty() ? HttpReply{0, {}, ""} : exchange->replies.front();
}

TEST(PrintAndHealthRoutes, AtOnceEveryReceiptPrintsExactlyOnce) {
  TempDir dir;
  auto owned = std::make_unique<FlakyPrinter>();
  FlakyPrinter& printer = *owned;
  // Ownership of the printer moves into the context, so the test keeps a reference to inspect it
  // afterwards.
  const AgentContextPtr context = build_agent_context(dir.path(), Json::object(), std::move(owned));

  constexpr int kPrinters = 3;
  constexpr int kReceiptsEach = 30;
  constexpr int kHealthChecks = 3;
  // The health threads keep polling until every printing thread has finished.
  std::atomic<int> printing{kPrinters};
  std::atomic<int> bad_replies{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kPrinters; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kReceiptsEach; ++i) {
        const std::string receipt = "chek " + std::to_string(t) + "-" + std::to_string(i);
        const HttpReply reply =
            answer(context, "POST", "/print", R"({"escpos_base64": ")" + base64(receipt) + "\"}");
        // The print route may answer either 200 or 202. Anything else counts as bad.
        if (reply.status != 200 && reply.status != 202) ++bad_replies;
      }
      --printing;
    });
  }
  for (int t = 0; t < kHealthChecks; ++t) {
    threads.emplace_back([&] {
      while (printing > 0) {
        if (answer(context, "GET", "/health").status != 200) ++bad_replies;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(bad_replies, 0);

  printer.recovered = true;
  // With the printer recovered, this flush must print what is still queued. The map then shows
  // each of the 90 receipts printed exactly once, with none lost or doubled.
  const HttpReply last = answer(context, "GET", "/health");
  EXPECT_EQ(last.body, R"({"status": "ok", "navbatda": 0, "printer": null, "versiya": 2})");
  std::map<std::string, int> expected;
  for (int t = 0; t < kPrinters; ++t) {
    for (int i = 0; i < kReceiptsEach; ++i) {
      expected["chek " + std::to_string(t) + "-" + std::to_string(i)] = 1;
    }
  }
  EXPECT_EQ(printer.printed(), expected);
}

TEST(TestAndDrawerRoutes, SendTheirExactBytes) {
  TempDir dir;
  TestAgent agent(dir.path(), "Kassa");
  RouteReply reply = post(drawer_route, *agent.context, "");
  EXPECT_EQ(wire(reply), R"({"status": "ok"})");
  reply = post(test_print_route, *agent.context, "");
  EXPECT_EQ(reply.status, 200);

  const auto jobs = agent.backend->recorded();
  ASSERT_EQ(jobs.size(), 2u);
  // The length is given because the bytes contain \x00, which would end a C string.
  EXPECT_EQ(jobs[0].bytes, std::string("\x1b\x70\x00\x19\xfa\x1b\x70\x01\x19\xfa", 10));
  EXPECT_EQ(jobs[0].printer, std::optional<std::string>("Kassa"));
  // The test receipt names the printer; its time is the current minute, so compare the frame.
  const std::string expected = test_receipt("Kassa");
  // The middle of the test receipt holds the current time. Only its size, first 36 bytes and last
  // 8 bytes are compared.
  ASSERT_EQ(jobs[1].bytes.size(), expected.size());
  EXPECT_EQ(jobs[1].bytes.substr(0, 36), expected.substr(0, 36));
  EXPECT_EQ(jobs[1].bytes.substr(jobs[1].bytes.size() - 8), expected.substr(expected.size() - 8));

  agent.backend->failure =
      "Printer o\xe2\x80\x98"
      "chiq";
  // With no successes left, every job fails with the text set above.
  agent.backend->successes_left = 0;
  for (RouteHandler handler : {drawer_route, test_print_route}) {
    reply = post(handler, *agent.context, "");
    EXPECT_EQ(reply.status, 503);
    EXPECT_EQ(wire(reply), R"({"detail": "Printer javob bermadi: Printer o\u2018chiq"})");
  }
  // Failed drawer and test prints answer 503 with the backend's text and are not queued.
  EXPECT_FALSE(fs::exists(dir.path() / "chek_navbat"));
}

}  // namespace
}  // namespace pardex
