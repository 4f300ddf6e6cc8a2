// The offline receipt store: the id rule, storing and listing records, their order, the size
// limit, first store wins (also for stores of one id at once, over real sockets), forgetting.
#include "store/offline_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "agent_over_http.h"
#include "clock/clock.h"
#include "fake_request.h"
#include "http/routes.h"
#include "pardex/pyjson.h"
#include "platform_error_texts.h"
#include "raw_http_client.h"
#include "temp_dir.h"

namespace pardex {
namespace {

using testing::file_text;
using testing::write_file;

// A lower-case id of the accepted form. As bytes it sorts before kId2, which the listing-order
// tests rely on where their saved times tie.
const std::string kId = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string kId2 = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

// With this clock, the record's saved_at is known in advance. The tests expect it in the file as
// exactly 1765300123.456789, so the double is written with its shortest round-trip digits.
double fixed_clock() {
  return 1765300123.456789;
}
double second_clock() {
  return 1765300999.5;
}
// The test that uses this clock expects the record file to show saved_at 0.0, and expects that
// record to list before one stored with second_clock.
double before_1970_clock() {
  return filetime_to_secs(0);
}

// Each Store gets its own temporary directory. The data directory is only named here, not created,
// so tests can check that a rejected request leaves no directory behind.
struct Store {
  testing::TempDir temp;
  AgentContext context;
  // One fake exchange is shared by every request this Store makes. Tests read the handler's
  // RouteReply directly rather than the exchange.
  std::shared_ptr<testing::FakeExchange> exchange = std::make_shared<testing::FakeExchange>();
  // A data directory whose name is not ASCII, as under many Windows user names.
  Store() { context.data_dir = temp.path() / std::filesystem::path(u8"kassa ‘ü’ 😀") / "pardex"; }
  // This is where record files live. Tests write files here directly to feed the listing odd or
  // damaged entries.
  std::filesystem::path dir() const { return context.data_dir / kOfflineStoreDirName; }

  // Calls the given handler directly with a fake POST carrying the raw body, so body parsing and
  // validation run without the route table.
  RouteReply post(RouteReply (*handler)(AgentContext&, HttpRequest&), const std::string& body) {
    HttpRequest request = testing::fake_request("POST", "/offline", {}, exchange, body);
    return handler(context, request);
  }
  RouteReply keep(const std::string& body) { return post(post_offline_keep, body); }
  RouteReply forget(const std::string& body) { return post(post_offline_forget, body); }
  // Skips body parsing and hands already-parsed fields to keep_receipt with a chosen clock, so the
  // written saved_at can be compared byte for byte.
  RouteReply keep_at(const Json& fields, double (*clock)()) {
    return keep_receipt(context, fields, clock);
  }
  // A non-200 reply is recorded as a failure, but the body is still returned so the calling test
  // can go on.
  Json list() {
    HttpRequest request = testing::fake_request("GET", "/offline", {}, exchange);
    RouteReply reply = get_offline(context, request);
    EXPECT_EQ(reply.status, 200);
    return reply.body;
  }
  // Collects the ids in listing order. get<std::string> throws if a listed record's id is not a
  // string.
  std::vector<std::string> listed_ids() {
    std::vector<std::string> ids;
    Json listed = list();
    for (const Json& record : listed["receipts"]) ids.push_back(record["id"].get<std::string>());
    return ids;
  }
};

// Builds the error body shape the handlers use, {"detail": text}, for direct comparison with
// RouteReply::body.
Json detail(const std::string& text) {
  return Json{{"detail", text}};
}
// The reply to every accepted store, including a repeated store of an id that already has a
// record.
const Json kSaved = Json{{"status", "saqlandi"}};

// Only the 8-4-4-4-12 hyphenated form of lower-case hex digits passes. The cases cover capitals in
// one place or all, braces, missing hyphens, one digit short or long, a non-hex digit, an
// underscore, a moved hyphen, a relative path of the same length, and the empty string.
TEST(ReceiptId, AcceptsOnlyTheLowerCaseUuidForm) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {kId, true},
      {"00000000-0000-0000-0000-000000000000", true},
      {"ffffffff-ffff-ffff-ffff-ffffffffffff", true},
      {"0F8FAD5B-D9CB-469F-A165-70867728950E", false},
      {"0f8fad5b-d9cb-469f-a165-70867728950E", false},
      {"{0f8fad5b-d9cb-469f-a165-70867728950e}", false},
      {"0f8fad5bd9cb469fa16570867728950e", false},
      {"0f8fad5b-d9cb-469f-a165-70867728950", false},
      {"0f8fad5b-d9cb-469f-a165-70867728950e0", false},
      {"0f8fad5b-d9cb-469f-a165-70867728950g", false},
      {"0f8fad5b-d9cb-469f-a165_70867728950e", false},
      {"0f8fad5bd-9cb-469f-a165-70867728950e", false},
      {"../../../../../../../../../etc/passw", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_receipt_id(c.text), c.valid) << c.text;
}

// A name needs ".json" exactly at its end and at least one byte before it. So "..json" and
// ".a.json" pass, while ".json" alone, other letter cases, and anything after the extension fail.
TEST(ReceiptFileName, JsonExtensionIsExactAndNotALeadingDot) {
  struct Case {
    std::string name;
    bool json;
  };
  const Case cases[] = {
      {"a.json", true}, {"a.b.json", true}, {"..json", true},   {".a.json", true},
      {".json", false}, {"a.JSON", false},  {"a.Json", false},  {"a.tmp", false},
      {"json", false},  {"a.jsonx", false}, {"a.json.", false}, {"a.json.tmp", false},
  };
  for (const Case& c : cases) EXPECT_EQ(has_json_extension(c.name), c.json) << c.name;
}

// The cases show the order of checks. JSON parse errors come first, then the object check, then
// body must be an object, and only then the id. For example, id 5 with body [1] reports the body,
// not the id. Invalid UTF-8 (the lone byte \xe9) gives the parser's own message.
TEST(OfflineKeep, BadBodiesGetTheirErrorAndWriteNothing) {
  struct Case {
    std::string body;
    Json reply;
  };
  const Case cases[] = {
      {"", detail("body kerak")},
      {"x", detail("expected value at line 1 column 1")},
      {"[]", detail("obyekt kerak")},
      {"{\"body\": \"caf\xe9\"}", detail("stream did not contain valid UTF-8")},
      {"{\"id\": \"" + kId + "\"}", detail("body kerak")},
      {"{\"id\": \"" + kId + "\", \"body\": []}", detail("body kerak")},
      {"{\"id\": \"" + kId + "\", \"body\": \"s\"}", detail("body kerak")},
      {"{\"id\": \"" + kId + "\", \"body\": null}", detail("body kerak")},
      {"{\"id\": 5, \"body\": [1]}", detail("body kerak")},
      {"{\"body\": {\"id\": \"" + kId + "\"}}", detail("id noto‘g‘ri")},
      {"{\"id\": 5, \"body\": {}}", detail("id noto‘g‘ri")},
      {"{\"id\": \"0F8FAD5B-D9CB-469F-A165-70867728950E\", \"body\": {}}", detail("id noto‘g‘ri")},
      {"{\"id\": \"{" + kId + "}\", \"body\": {}}", detail("id noto‘g‘ri")},
      {"{\"id\": \"0f8fad5bd9cb469fa16570867728950e\", \"body\": {}}", detail("id noto‘g‘ri")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    Store store;
    RouteReply reply = store.keep(c.body);
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.body, c.reply);
    // A rejected body must leave not even the data directory behind.
    EXPECT_FALSE(std::filesystem::exists(store.context.data_dir));
  }
}

// The stored file keeps the key order of the request. A repeated key keeps its first position with
// its last value ("dup" ends up as [2]). Top-level keys other than id and body, such as "extra",
// are dropped, and saved_at is inserted between id and body.
TEST(OfflineKeep, RecordComesBackExactly) {
  Store store;
  // Doubles, integers at both ends of their range, a repeated key, escapes, non-ASCII and
  // astral characters (one raw, one as an escaped surrogate pair).
  const std::string request =
      "{\"id\": \"" + kId +
      "\", \"body\": {\"sum\": 12500.50, \"rate\": 0.1, \"tiny\": 1E-7, \"big\": 1e300,"
      " \"zero\": -0.0, \"max\": 18446744073709551615, \"min\": -9223372036854775808,"
      " \"dup\": 1, \"text\": \"a\\\"b\\\\c\\n\\t\\u0001/\x7f\", \"dup\": [2],"
      " \"uz\": \"yo‘q é\", \"astral\": \"😀\\ud83d\\ude00\", \"nested\": {\"b\": {}, \"a\": []}},"
      " \"extra\": true}";
  RouteReply reply = store.keep(request);
  ASSERT_EQ(reply.status, 200) << reply.body.dump();
  EXPECT_EQ(reply.body, kSaved);

  std::string text = file_text(store.dir() / (kId + ".json"));
  const std::string prefix = "{\"id\": \"" + kId + "\", \"saved_at\": ";
  const std::string body_text =
      ", \"body\": {\"sum\": 12500.5, \"rate\": 0.1, \"tiny\": 1e-7, \"big\": 1e+300,"
      " \"zero\": -0.0, \"max\": 18446744073709551615, \"min\": -9223372036854775808,"
      " \"dup\": [2], \"text\": \"a\\\"b\\\\c\\n\\t\\u0001/\x7f\", \"uz\": \"yo‘q é\","
      " \"astral\": \"😀😀\", \"nested\": {\"b\": {}, \"a\": []}}}";
  // saved_at comes from the real clock here, so the text before and after it is checked
  // separately.
  ASSERT_EQ(text.substr(0, prefix.size()), prefix) << text;
  std::size_t body_at = text.find(", \"body\": ");
  ASSERT_NE(body_at, std::string::npos);
  EXPECT_EQ(text.substr(body_at), body_text);
  // "saved_at" is the clock's reading, written as a double.
  std::string saved_at = text.substr(prefix.size(), body_at - prefix.size());
  // The real reading has a fractional part. The '.' shows it is written as a double and not cut to
  // an integer.
  EXPECT_NE(saved_at.find('.'), std::string::npos) << saved_at;
  double seconds = std::stod(saved_at);
  EXPECT_NEAR(seconds, now_secs(), 600.0);

  Json listed = store.list();
  ASSERT_EQ(listed["receipts"].size(), 1u);
  // The listing hands the stored object back unchanged. Dumping it without ASCII escaping gives
  // exactly the file's bytes, key order included.
  EXPECT_EQ(pyjson::dumps(listed["receipts"][0], false), text);

  // With a fixed clock the whole line is known.
  RouteReply fixed = store.keep_at(Json{{"id", kId2}, {"body", Json{{"a", "‘"}}}}, fixed_clock);
  ASSERT_EQ(fixed.status, 200);
  EXPECT_EQ(
      file_text(store.dir() / (kId2 + ".json")),
      "{\"id\": \"" + kId2 + "\", \"saved_at\": 1765300123.456789, \"body\": {\"a\": \"‘\"}}");
}

// The limit is 256000 bytes of the serialized record, with non-ASCII text written raw. The exact
// file size at the limit proves nothing was escaped.
TEST(OfflineKeep, SizeLimitIsOnTheWholeRecordInUtf8Bytes) {
  const std::string overhead =
      "{\"id\": \"" + kId + "\", \"saved_at\": 1765300123.456789, \"body\": {\"p\": \"\"}}";
  // Characters of 3 and 4 bytes: escaped they would take 6 and 12 bytes.
  auto record_of = [&](std::size_t total_bytes) {
    std::string filler;
    while (filler.size() + 7 <= total_bytes - overhead.size()) filler += "‘😀";
    filler += std::string(total_bytes - overhead.size() - filler.size(), 'x');
    return Json{{"id", kId}, {"body", Json{{"p", filler}}}};
  };

  Store store;
  // One byte over the limit is refused before anything is written; not even the store directory is
  // created.
  RouteReply too_big = store.keep_at(record_of(256001), fixed_clock);
  EXPECT_EQ(too_big.status, 400);
  EXPECT_EQ(too_big.body, detail("chek juda katta"));
  EXPECT_FALSE(std::filesystem::exists(store.dir()));

  // Exactly at the limit is accepted.
  RouteReply at_limit = store.keep_at(record_of(256000), fixed_clock);
  EXPECT_EQ(at_limit.status, 200);
  EXPECT_EQ(std::filesystem::file_size(store.dir() / (kId + ".json")), 256000u);
}

// A second store of an existing id is answered as saved, but its body and clock are ignored. The
// file keeps the first store's bytes.
TEST(OfflineKeep, FirstStoreOfAnIdWins) {
  Store store;
  ASSERT_EQ(store.keep_at(Json{{"id", kId}, {"body", Json{{"n", 1}}}}, fixed_clock).body, kSaved);
  std::string first = file_text(store.dir() / (kId + ".json"));
  RouteReply again = store.keep_at(Json{{"id", kId}, {"body", Json{{"n", 2}}}}, second_clock);
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.body, kSaved);
  EXPECT_EQ(file_text(store.dir() / (kId + ".json")), first);
  EXPECT_EQ(first,
            "{\"id\": \"" + kId + "\", \"saved_at\": 1765300123.456789, \"body\": {\"n\": 1}}");
  // No temporary file is left behind after a successful store.
  EXPECT_FALSE(std::filesystem::exists(store.dir() / (kId + ".tmp")));

  // A leftover temporary file of a failed write is overwritten by the next store.
  write_file(store.dir() / (kId2 + ".tmp"), std::string(1000, 'z'));
  ASSERT_EQ(store.keep_at(Json{{"id", kId2}, {"body", Json::object()}}, fixed_clock).status, 200);
  EXPECT_EQ(file_text(store.dir() / (kId2 + ".json")),
            "{\"id\": \"" + kId2 + "\", \"saved_at\": 1765300123.456789, \"body\": {}}");
  EXPECT_FALSE(std::filesystem::exists(store.dir() / (kId2 + ".tmp")));
}

// Stores of one id that arrive at once, each on its own connection: a page's double submit
// (two identical bodies), and several bodies of different sizes. Every store is answered
// "saqlandi", so the page drops its copy; the one record file that stays must therefore be
// whole and hold one of the bodies, and the listing must show it.
TEST(OfflineKeep, StoresOfOneIdAtOnceLeaveOneWholeRecord) {
  // A real HTTP agent runs with the temporary directory as its data directory, so record files are
  // looked for directly under it.
  testing::TempDir temp;
  testing::AgentOverHttp agent(temp.path());
  const std::filesystem::path dir = temp.path() / kOfflineStoreDirName;
  // Many rounds raise the chance that stores of one id truly overlap in time.
  constexpr int kRounds = 400;
  int problems = 0;
  std::string first_problems;
  // Every problem is counted, but only the first five are kept as text, so the failure message
  // stays short.
  auto problem = [&](int round, const std::string& what) {
    if (++problems <= 5) first_problems += "round " + std::to_string(round) + ": " + what + "\n";
  };
  std::vector<std::string> ids;
  for (int round = 0; round < kRounds; ++round) {
    // 36 characters plus the terminating NUL. Zero-padded lower-case hex of the round number gives
    // distinct valid ids that sort as bytes in round order: "0000000f" precedes "00000010" because
    // '0' is below 'f'. So ids ends up in ascending order.
    char id[37];
    std::snprintf(id, sizeof id, "%08x-0000-4000-8000-000000000000", round);
    ids.emplace_back(id);
    // Even rounds: two identical stores. Odd rounds: four bodies from 10 bytes to 40 kB.
    std::vector<Json> bodies;
    if (round % 2 == 0) {
      bodies.assign(2, Json{{"chek", round}, {"t", std::string(300, 'a')}});
    } else {
      for (std::size_t size : {10, 40000, 400, 4000}) {
        bodies.push_back(Json{{"chek", round}, {"t", std::string(size, 'b')}});
      }
    }
    // Every connection is made before the first request goes out, so the stores overlap.
    std::vector<std::unique_ptr<velmora::testing::RawClient>> clients;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
      clients.push_back(std::make_unique<velmora::testing::RawClient>(agent.port()));
    }
    for (std::size_t i = 0; i < bodies.size(); ++i) {
      const std::string body = pyjson::dumps(Json{{"id", id}, {"body", bodies[i]}}, false);
      (void)clients[i]->send(
          "POST /offline/keep HTTP/1.1\r\nHost: 127.0.0.1\r\n"
          "Connection: close\r\nContent-Length: " +
          std::to_string(body.size()) + "\r\n\r\n" + body);
    }
    // Each connection must get a 200 and the exact saved body. "Connection: close" lets read_all
    // read to the end of the stream.
    for (auto& client : clients) {
      const std::string reply = client->read_all();
      if (reply.rfind("HTTP/1.1 200 ", 0) != 0 ||
          velmora::testing::reply_body(reply) != "{\"status\": \"saqlandi\"}") {
        problem(round, "reply " + reply);
      }
    }
    const std::string text = file_text(dir / (ids.back() + ".json"));
    // Parsing without exceptions turns a torn or partial file into a discarded value instead of
    // aborting the round.
    const Json record = Json::parse(text, nullptr, false);
    // The record must be an object of exactly three keys (id, saved_at, body). Its body must equal
    // one of the bodies sent in this round, not a mix of them.
    if (record.is_discarded() || !record.is_object() || record.size() != 3 ||
        record.value("id", "") != ids.back() ||
        std::find(bodies.begin(), bodies.end(), record.value("body", Json())) == bodies.end()) {
      // Shows the first and last 60 bytes. A text shorter than 60 is shown from its start twice.
      problem(round, "record " + text.substr(0, 60) + " ... " +
                         text.substr(text.size() < 60 ? 0 : text.size() - 60));
    }
  }
  EXPECT_EQ(problems, 0) << first_problems;

  std::vector<std::string> listed;
  // The listing is long enough to travel chunked.
  velmora::testing::RawClient lister(agent.port());
  (void)lister.send("GET /offline HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  // This request has no "Connection: close", so read_reply is used; its decoded text has any
  // chunked framing removed.
  const std::optional<velmora::testing::RawReply> listing_reply = lister.read_reply();
  ASSERT_TRUE(listing_reply);
  const Json listing = Json::parse(listing_reply->decoded);
  // Sorting the listed ids makes the comparison independent of listing order; ids is already
  // ascending.
  for (const Json& record : listing["receipts"]) listed.push_back(record["id"]);
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, ids);
}

// A plain file sits where the store directory must go, so creating that directory fails and the
// store answers 507.
TEST(OfflineKeep, StoreDirectoryThatCannotBeCreatedGives507) {
  Store store;
  std::filesystem::create_directories(store.context.data_dir);
  write_file(store.dir(), "not a directory");
  RouteReply reply = store.keep_at(Json{{"id", kId}, {"body", Json::object()}}, fixed_clock);
  EXPECT_EQ(reply.status, 507);
  std::string text = reply.body["detail"].get<std::string>();
  // The detail starts with this fixed 18-byte prefix, followed by the platform's error text, which
  // the helper checks.
  EXPECT_EQ(text.substr(0, 18), "Diskka yozilmadi: ") << text;
  testing::expect_file_in_the_way_text(text);
}

TEST(OfflineList, EmptyBeforeAnyReceipt) {
  Store store;
  // With no store directory, the listing is empty rather than an error.
  EXPECT_EQ(pyjson::dumps(store.list(), true), "{\"receipts\": []}");
}

// Times order the records; equal times fall back to ids by bytes. A missing saved_at or a
// non-number one (r5, r6) ranks like 0.0: after -0.0 (r7) and before 1 (r3, r4). 1 and 1.0 tie, so
// id('7') precedes id('8').
TEST(OfflineList, OldestFirstThenByIdAndLeavesOutWhatIsNoRecord) {
  Store store;
  std::filesystem::create_directories(store.dir());
  // Builds a valid lower-case id from eight copies of one hex digit.
  auto id = [](char c) { return std::string(8, c) + "-0000-0000-0000-000000000000"; };
  auto record = [](const std::string& record_id, const std::string& saved_at) {
    return "{\"id\": \"" + record_id + "\"" + saved_at + ", \"body\": {}}";
  };
  // Names differ from ids on purpose: the name is not compared with the id.
  write_file(store.dir() / "r1.json", record(id('9'), ", \"saved_at\": 2.5"));
  write_file(store.dir() / "r2.json", record(id('3'), ", \"saved_at\": 2.5"));
  write_file(store.dir() / "r3.json", record(id('8'), ", \"saved_at\": 1"));
  write_file(store.dir() / "r4.json", record(id('7'), ", \"saved_at\": 1.0"));
  write_file(store.dir() / "r5.json", record(id('6'), ""));
  write_file(store.dir() / "r6.json", record(id('5'), ", \"saved_at\": \"soon\""));
  write_file(store.dir() / "r7.json", record(id('e'), ", \"saved_at\": -0.0"));
  write_file(store.dir() / "r8.json", record(id('2'), ", \"saved_at\": -1e300"));
  write_file(store.dir() / "two.dots.json", record(id('a'), ", \"saved_at\": 3e9, \"more\": [1]"));
  // Larger than a stored record may be: the limit binds only storing.
  write_file(store.dir() / "big.json", "{\"id\": \"" + id('b') +
                                           "\", \"saved_at\": 4e9, \"pad\": \"" +
                                           std::string(300000, 'x') + "\"}");
  // Left out.
  write_file(store.dir() / "capital.JSON", record(id('c'), ""));
  write_file(store.dir() / ".json", record(id('c'), ""));
  write_file(store.dir() / (id('c') + ".tmp"), record(id('c'), ""));
  write_file(store.dir() / "broken.json", "{\"id\": \"" + id('c') + "\"");
  write_file(store.dir() / "array.json", "[" + record(id('c'), "") + "]");
  write_file(store.dir() / "upper.json", record("CCCCCCCC-0000-0000-0000-000000000000", ""));
  write_file(store.dir() / "no-id.json", "{\"saved_at\": 1.0}");
  write_file(store.dir() / "latin1.json", "{\"id\": \"" + id('c') + "\", \"b\": \"caf\xe9\"}");
  std::filesystem::create_directories(store.dir() / "folder.json");

  const std::vector<std::string> expected = {id('2'), id('e'), id('5'), id('6'), id('7'),
                                             id('8'), id('3'), id('9'), id('a'), id('b')};
  EXPECT_EQ(store.listed_ids(), expected);
  Json listed = store.list();
  // Index 8 is id('a'). Keys beyond id, saved_at and body pass through to the listing.
  EXPECT_EQ(listed["receipts"][8]["more"], Json::array({1}));
  EXPECT_EQ(listed["receipts"][9]["pad"].get<std::string>().size(), 300000u);
}

TEST(OfflineList, ReceiptStoredWithAClockBefore1970SortsFirst) {
  Store store;
  ASSERT_EQ(store.keep_at(Json{{"id", kId}, {"body", Json::object()}}, second_clock).status, 200);
  ASSERT_EQ(store.keep_at(Json{{"id", kId2}, {"body", Json::object()}}, before_1970_clock).status,
            200);
  EXPECT_EQ(file_text(store.dir() / (kId2 + ".json")),
            "{\"id\": \"" + kId2 + "\", \"saved_at\": 0.0, \"body\": {}}");
  // kId2 lists first even though kId was stored earlier and kId sorts first by bytes.
  EXPECT_EQ(store.listed_ids(), (std::vector<std::string>{kId2, kId}));
}

// Times compare as a total order. -0.0 precedes 0.0. A negative NaN precedes -inf, and a positive
// NaN follows inf. Integer 5 and double 5.0 tie, so the ids decide.
TEST(ReceiptOrder, TotalOrderOnTimesThenIdsByBytes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  auto at = [](double saved_at, Json id) { return Json{{"saved_at", saved_at}, {"id", id}}; };
  struct Case {
    Json a;
    Json b;
    bool a_first;
  };
  // In these cases a missing id comes before "", and a missing id does not come before the number
  // 5. Ids compare by unsigned bytes, so é (0xC3 0xA9) follows "z", and "ab" precedes "abc". Equal
  // records give false. A non-object ranks like a record with time 0.0, so it precedes 0.5.
  const Case cases[] = {
      {at(-0.0, "z"), at(0.0, "a"), true},
      {at(0.0, "a"), at(-0.0, "z"), false},
      {at(-inf, "a"), at(-1e308, "a"), true},
      {at(inf, "a"), at(nan, "a"), true},
      {at(-nan, "a"), at(-inf, "a"), true},
      {Json{{"saved_at", 5}, {"id", "b"}}, at(5.0, "a"), false},
      {Json{{"saved_at", 18446744073709551615u}}, at(1.8446744073709552e19, "a"), true},
      {Json{{"id", "a"}}, at(0.0, "b"), true},
      {at(1.0, nullptr), at(1.0, ""), true},
      {at(1.0, ""), at(1.0, nullptr), false},
      {at(1.0, nullptr), at(1.0, 5), false},
      {at(1.0, "ab"), at(1.0, "abc"), true},
      {at(1.0, "\xc3\xa9"), at(1.0, "z"), false},
      {at(1.0, "a"), at(1.0, "a"), false},
      {Json::array(), Json{{"saved_at", 0.5}}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(receipt_order(c.a, c.b), c.a_first) << c.a.dump() << " vs " << c.b.dump();
  }
}

// Before the store directory exists, forget answers a count of 0 and creates nothing.
TEST(OfflineForget, CountsOnlyDeletedRecordFiles) {
  Store store;
  // Before the store directory exists: nothing to delete, and it is not created.
  RouteReply early = store.forget("{\"ids\": [\"" + kId + "\"]}");
  EXPECT_EQ(early.status, 200);
  EXPECT_EQ(early.body, (Json{{"status", "ok"}, {"o‘chdi", 0u}}));
  EXPECT_FALSE(std::filesystem::exists(store.dir()));

  ASSERT_EQ(store.keep_at(Json{{"id", kId}, {"body", Json::object()}}, fixed_clock).status, 200);
  ASSERT_EQ(store.keep_at(Json{{"id", kId2}, {"body", Json::object()}}, fixed_clock).status, 200);
  write_file(store.dir() / (kId + ".tmp"), "left over");

  // The repeated id is counted once, and the number 5 and the invalid "x" are skipped. The count
  // is an unsigned 1, and the leftover .tmp file is not touched.
  RouteReply reply = store.forget("{\"ids\": [\"" + kId + "\", \"" + kId + "\", 5, \"x\"]}");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(pyjson::dumps(reply.body, true), "{\"status\": \"ok\", \"o\\u2018chdi\": 1}");
  EXPECT_TRUE(reply.body["o‘chdi"].is_number_unsigned());
  EXPECT_EQ(store.listed_ids(), std::vector<std::string>{kId2});
  EXPECT_TRUE(std::filesystem::exists(store.dir() / (kId + ".tmp")));

  struct Case {
    std::string body;
    std::uint16_t status;
    Json reply;
  };
  // Unlike keep, an empty body reports the missing ids, while a top-level array still fails the
  // object check. None of these cases deletes anything, as the final listing confirms.
  const Case cases[] = {
      {"{\"ids\": []}", 200, Json{{"status", "ok"}, {"o‘chdi", 0u}}},
      {"{\"ids\": \"x\"}", 400, detail("ids kerak")},
      {"{\"ids\": {\"a\": \"" + kId2 + "\"}}", 400, detail("ids kerak")},
      {"{}", 400, detail("ids kerak")},
      {"", 400, detail("ids kerak")},
      {"[\"" + kId2 + "\"]", 400, detail("obyekt kerak")},
      {"x", 400, detail("expected value at line 1 column 1")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    RouteReply other = store.forget(c.body);
    EXPECT_EQ(other.status, c.status);
    EXPECT_EQ(other.body, c.reply);
  }
  EXPECT_EQ(store.listed_ids(), std::vector<std::string>{kId2});
}

// The three rows of the route table, answered as a client sees them: ensure-ascii text.
TEST(OfflineRoutes, ServedThroughTheRouteTable) {
  testing::TempDir temp;
  auto context = std::make_shared<AgentContext>();
  context->data_dir = temp.path();
  // Each request gets its own exchange so its single reply can be read. Status and body are joined
  // as "status body".
  auto send = [&](std::string method, std::string target, std::string body) {
    auto exchange = std::make_shared<testing::FakeExchange>();
    handle_request(
        testing::fake_request(std::move(method), std::move(target), {}, exchange, std::move(body)),
        context);
    EXPECT_EQ(exchange->replies.size(), 1u);
    if (exchange->replies.empty()) return std::string();
    return std::to_string(exchange->replies[0].status) + " " + exchange->replies[0].body;
  };
  EXPECT_EQ(send("GET", "/offline", ""), "200 {\"receipts\": []}");
  EXPECT_EQ(
      send("POST", "/offline/keep", "{\"id\": \"" + kId + "\", \"body\": {\"t\": \"yo‘q 😀\"}}"),
      "200 {\"status\": \"saqlandi\"}");
  EXPECT_EQ(send("POST", "/offline/keep", "{\"id\": \"" + kId + "\"}"),
            "400 {\"detail\": \"body kerak\"}");
  std::string listed = send("GET", "/offline", "");
  const std::string listed_start = "200 {\"receipts\": [{\"id\": \"" + kId + "\", \"saved_at\": ";
  EXPECT_EQ(listed.substr(0, listed_start.size()), listed_start);
  EXPECT_NE(listed.find(", \"body\": {\"t\": \"yo\\u2018q \\ud83d\\ude00\"}}]}"), std::string::npos)
      << listed;
  // The forget reply key is escaped the same way, and the count shows the one record that was
  // deleted.
  EXPECT_EQ(send("POST", "/offline/forget", "{\"ids\": [\"" + kId + "\"]}"),
            "200 {\"status\": \"ok\", \"o\\u2018chdi\": 1}");
  EXPECT_EQ(send("GET", "/offline", ""), "200 {\"receipts\": []}");
}

}  // namespace
}  // namespace pardex
