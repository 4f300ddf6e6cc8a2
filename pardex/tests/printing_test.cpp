// POST /print, print_and_reply, the test receipt and the print queue, through the handlers
// with a recording printer backend and a scratch data directory.
#include "printing/printing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

#include "platform_facts.h"
#include "printing/siphash.h"
#include "printing_fakes.h"
#include "store/file_ops.h"

namespace pardex {
namespace {

namespace fs = std::filesystem;
using testing::names_in;
using testing::PrintJob;
using testing::TempDir;
using testing::TestAgent;
using testing::write_file;

// handle_print takes the body as an already parsed Result<Json>, so tests pass either a JSON
// object or an Error in place of a parse failure.
Result<Json> body_of(const char* base64) {
  return Json{{"escpos_base64", base64}};
}

std::string read_file(const fs::path& path) {
  Result<std::string> content = read_whole_file(path);
  return content ? content.value() : "<unreadable: " + content.error() + ">";
}

// Only the bytes of successful jobs, in print order; failed attempts are not recorded.
std::vector<std::string> printed_bytes(const TestAgent& agent) {
  std::vector<std::string> bytes;
  for (const PrintJob& job : agent.backend->recorded()) bytes.push_back(job.bytes);
  return bytes;
}

TEST(HandlePrint, EveryBodyFaultIsTheSame400AndPrintsNothing) {
  TempDir dir;
  TestAgent agent(dir.path());
  // A parse error, a missing key, the key in other letter case, non-string values and malformed
  // base64 all map to the one answer.
  const Result<Json> bodies[] = {
      Error{"expected value at line 1 column 1"},
      Json::object(),
      Json{{"escpos_base64", nullptr}},
      Json{{"escpos_base64", 5}},
      Json{{"escpos_base64", true}},
      Json{{"escpos_base64", Json::array({"Zg=="})}},
      Json{{"escpos_base64", Json::object()}},
      Json{{"ESCPOS_BASE64", "Zg=="}},
      body_of("Zg"),
      body_of("Zg==Zg=="),
      body_of("Z"),
      body_of("Zh=="),
  };
  for (const Result<Json>& body : bodies) {
    const RouteReply reply = handle_print(*agent.context, body);
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.body, (Json{{"detail", "escpos_base64 kerak"}}));
  }
  // The body is checked before any printing: the backend is never called and no queue directory
  // appears.
  EXPECT_EQ(agent.backend->attempts, 0);
  EXPECT_FALSE(fs::exists(dir.path() / "chek_navbat"));
}

TEST(HandlePrint, PrintsTheDecodedBytesOnTheSelectedPrinter) {
  TempDir dir;
  TestAgent agent(dir.path(), "Kassa 1");
  // Line breaks and non-ASCII characters between the base64 characters are dropped.
  const RouteReply reply =
      handle_print(*agent.context, body_of("G0Bs\r\nb2sK\xe2\x80\x98HVZCAA=="));
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body.dump(), R"({"status":"bosildi"})");
  const auto jobs = agent.backend->recorded();
  ASSERT_EQ(jobs.size(), 1u);
  // The job goes to the printer selected in the context.
  EXPECT_EQ(jobs[0].printer, std::optional<std::string>("Kassa 1"));
  // The length is given because of the NUL byte.
  EXPECT_EQ(jobs[0].bytes, std::string("\x1b@lok\n\x1dVB\x00", 10));

  // The empty text is an empty job, not an error.
  EXPECT_EQ(handle_print(*agent.context, body_of("")).status, 200);
  // The empty body still reaches the backend, as a second job with no bytes.
  ASSERT_EQ(agent.backend->recorded().size(), 2u);
  EXPECT_EQ(agent.backend->recorded()[1].bytes, "");
}

TEST(HandlePrint, FailedReceiptIsQueuedWithItsExactBytes) {
  TempDir dir;
  TestAgent agent(dir.path());
  // 130 characters, most of them two bytes long: "sabab" keeps the first 120 characters.
  std::string long_error;
  // Each piece is one ASCII letter and one three-byte character: 65 pieces make 130 characters and
  // 260 bytes.
  for (int i = 0; i < 65; ++i) long_error += "o\xe2\x80\x98";
  // With successes_left at 0 and a failure set, the backend fails every job with this text.
  agent.backend->failure = long_error;
  agent.backend->successes_left = 0;

  const RouteReply reply = handle_print(*agent.context, body_of("AAEC/w=="));
  EXPECT_EQ(reply.status, 202);
  std::string cut;
  // 60 pieces are the first 120 characters; the cut counts characters, so no multi-byte character
  // is split.
  for (int i = 0; i < 60; ++i) cut += "o\xe2\x80\x98";
  EXPECT_EQ(reply.body, (Json{{"status", "navbatda"}, {"sabab", cut}}));
  // "status" must be the first key, so the reply's JSON keeps insertion order.
  EXPECT_EQ(reply.body.begin().key(), "status");

  const fs::path queue = dir.path() / "chek_navbat";
  const auto names = names_in(queue);
  ASSERT_EQ(names.size(), 1u);  // no ".tmp" left behind
  // Milliseconds with no leading zero, a dash, six lowercase hex digits; the 13 digits hold for a
  // present-day clock.
  EXPECT_TRUE(std::regex_match(names[0], std::regex("[1-9][0-9]{12}-[0-9a-f]{6}\\.bin")))
      << names[0];
  // The queued file holds the decoded bytes exactly, the NUL and 0xff included.
  EXPECT_EQ(read_file(queue / names[0]), std::string("\x00\x01\x02\xff", 4));
}

TEST(HandlePrint, ReceiptThatCannotBeQueuedIsRefusedWith507) {
  TempDir dir;
  TestAgent agent(dir.path());
  agent.backend->failure = "sukut printer yo\xe2\x80\x98q";
  agent.backend->successes_left = 0;
  // A regular file where the queue directory should be, so the receipt cannot be queued.
  write_file(dir.path() / "chek_navbat", "in the way");

  const RouteReply reply = handle_print(*agent.context, body_of("Zm9v"));
  EXPECT_EQ(reply.status, 507);
  ASSERT_TRUE(reply.body["detail"].is_string());
  const std::string detail = reply.body["detail"];
  // rfind from position 0 checks the prefix; the rest is the system's error text, which differs by
  // platform.
  EXPECT_EQ(detail.rfind("Diskka yozilmadi: ", 0), 0u) << detail;
  EXPECT_NE(detail.find("(os error "), std::string::npos) << detail;
  // The file in the way is neither replaced nor changed.
  EXPECT_EQ(read_file(dir.path() / "chek_navbat"), "in the way");
}

TEST(HandlePrint, FlushesTheQueueOldestFirstBeforeItsOwnReceipt) {
  TempDir dir;
  TestAgent agent(dir.path());
  const fs::path queue = dir.path() / "chek_navbat";
  fs::create_directories(queue);
  // Written out of order; name order decides, also between two names of one millisecond.
  write_file(queue / "1765300000002-000001.bin", "third");
  // Both names share one millisecond; compared as text, "000009" comes before "00000a" because '9'
  // (0x39) sorts below 'a' (0x61).
  write_file(queue / "1765300000001-00000a.bin", "second");
  write_file(queue / "1765300000001-000009.bin", "first");

  EXPECT_EQ(handle_print(*agent.context, body_of("b3du")).status, 200);
  // The queue goes first, oldest name first, then the new receipt.
  EXPECT_EQ(printed_bytes(agent), (std::vector<std::string>{"first", "second", "third", "own"}));
  // The directory stays, emptied.
  EXPECT_TRUE(fs::is_directory(queue));
  EXPECT_TRUE(names_in(queue).empty());
}

TEST(HandlePrint, QueuedReceiptsPrintOnTheNextCall) {
  TempDir dir;
  TestAgent agent(dir.path());
  agent.backend->failure = "offline";
  // successes_left 0 with a failure set makes every job fail, so both receipts below are queued.
  agent.backend->successes_left = 0;
  EXPECT_EQ(handle_print(*agent.context, body_of("b25l")).status, 202);  // "one"
  std::this_thread::sleep_for(std::chrono::milliseconds(3));             // a later millisecond
  EXPECT_EQ(handle_print(*agent.context, body_of("dHdv")).status, 202);  // "two"
  // One queue file per failed receipt.
  EXPECT_EQ(names_in(dir.path() / "chek_navbat").size(), 2u);

  // Without a failure every job succeeds.
  agent.backend->failure.reset();
  EXPECT_EQ(handle_print(*agent.context, body_of("dGhyZWU=")).status, 200);  // "three"
  // The third call prints the two queued receipts in name order before its own.
  EXPECT_EQ(printed_bytes(agent), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_TRUE(names_in(dir.path() / "chek_navbat").empty());
}

TEST(FlushPrintQueue, ListsOnlyBinNamesAndStopsAtAnUnreadableEntry) {
  TempDir dir;
  TestAgent agent(dir.path());
  const fs::path queue = dir.path() / "chek_navbat";
  fs::create_directories(queue);
  // "1.bin" prints; the directory "2.bin" stops the flush, and "3.bin" and "4.x.bin" wait behind
  // it, since any name with something before a lowercase ".bin" is listed.
  write_file(queue / "1.bin", "a");
  fs::create_directories(queue / "2.bin");  // listed, cannot be read
  write_file(queue / "3.bin", "c");
  write_file(queue / "4.x.bin", "d");
  for (const char* ignored : {"0.tmp", "0.BIN", ".bin", "bin", "0.bin.txt"}) {
    write_file(queue / ignored, "ignored");
  }

  // flush_print_queue is called here with the print lock held, which this test takes itself.
  std::lock_guard lock(agent.context->print_lock);
  // The return value counts the listed entries still left when the flush stops.
  EXPECT_EQ(flush_print_queue(*agent.context, "P"), 3u);  // 2.bin, 3.bin, 4.x.bin
  EXPECT_EQ(printed_bytes(agent), (std::vector<std::string>{"a"}));
  // A second flush meets the same directory first and prints nothing.
  EXPECT_EQ(flush_print_queue(*agent.context, "P"), 3u);  // blocked again, nothing printed
  EXPECT_EQ(printed_bytes(agent).size(), 1u);
  EXPECT_FALSE(fs::exists(queue / "1.bin"));
  EXPECT_TRUE(fs::exists(queue / "3.bin"));
  EXPECT_TRUE(fs::exists(queue / ".bin"));

  // Without the directory the flush runs through: "c" and "d" print and no listed entry remains.
  fs::remove(queue / "2.bin");
  EXPECT_EQ(flush_print_queue(*agent.context, "P"), 0u);
  EXPECT_EQ(printed_bytes(agent), (std::vector<std::string>{"a", "c", "d"}));
  // The skipped names stay untouched, listed here in sorted order.
  EXPECT_EQ(names_in(queue),
            (std::vector<std::string>{".bin", "0.BIN", "0.bin.txt", "0.tmp", "bin"}));
}

TEST(FlushPrintQueue, NamesSortInThePlatformsOwnForm) {
  TempDir dir;
  TestAgent agent(dir.path());
  const fs::path queue = dir.path() / "chek_navbat";
  fs::create_directories(queue);
  // U+FF01 comes before U+1F600 in UTF-8 bytes, after it in UTF-16 code units.
  write_file(queue / fs::path(u8"\uff01.bin"), "U+FF01");
  write_file(queue / fs::path(u8"\U0001F600.bin"), "U+1F600");
  write_file(queue / "~.bin", "tilde");

  std::lock_guard lock(agent.context->print_lock);
  // Every entry printed, so none is left.
  EXPECT_EQ(flush_print_queue(*agent.context, std::nullopt), 0u);
  const std::vector<std::string> expected =
      testing::file_names_are_utf16() ? std::vector<std::string>{"tilde", "U+1F600", "U+FF01"}
                                      : std::vector<std::string>{"tilde", "U+FF01", "U+1F600"};
  EXPECT_EQ(printed_bytes(agent), expected);
}

TEST(FlushPrintQueue, StopsAtAFailedPrintAndKeepsTheRest) {
  TempDir dir;
  TestAgent agent(dir.path());
  std::lock_guard lock(agent.context->print_lock);
  EXPECT_EQ(flush_print_queue(*agent.context, std::nullopt), 0u);  // no queue directory

  const fs::path queue = dir.path() / "chek_navbat";
  fs::create_directories(queue);
  write_file(queue / "1.bin", "a");
  write_file(queue / "2.bin", "b");
  write_file(queue / "3.bin", "c");
  agent.backend->failure = "paper out";
  // Trace: the first job finds successes_left at 1, lowers it to 0 and succeeds; the second finds
  // 0 and fails, and the flush stops there.
  agent.backend->successes_left = 1;
  EXPECT_EQ(flush_print_queue(*agent.context, std::nullopt), 2u);
  // Only the printed file is removed; the failed one stays for the next flush, as does "3.bin".
  EXPECT_EQ(names_in(queue), (std::vector<std::string>{"2.bin", "3.bin"}));
  // No attempt follows the failure: two attempts, not three.
  EXPECT_EQ(agent.backend->attempts, 2);
}

TEST(QueueFiles, StartRemovesOnlyTheTemporaryFilesOfQueueWrites) {
  TempDir dir;
  const fs::path queue = dir.path() / "chek_navbat";
  fs::create_directories(queue);
  // Only digits, a dash, exactly six lowercase hex digits and a lowercase ".tmp" are removed;
  // "0-ffffff.tmp" shows any number of digits is allowed.
  const std::pair<const char*, bool> cases[] = {
      {"1765300123456-0a1b2c.tmp", true},
      {"0-ffffff.tmp", true},
      {"1765300123456-0a1b2c.bin", false},
      // Names differ in more than letter case: Windows file names ignore it.
      {"1765300123457-0A1B2C.tmp", false},
      {"1765300123456-0a1b2.tmp", false},
      {"1765300123456-0a1b2c3.tmp", false},
      {"1765300123456-0a1b2g.tmp", false},
      {"1765300123456_0a1b2c.tmp", false},
      {"-0a1b2c.tmp", false},
      {"x1765300123456-0a1b2c.tmp", false},
      {"1765300123458-0a1b2c.TMP", false},
      {"1765300123456-0a1b2c.tmp.bin", false},
      {"notes.tmp", false},
  };
  for (const auto& [name, removed] : cases) write_file(queue / name, name);
  fs::create_directories(queue / "1765300123457-000000.tmp");  // never a directory

  // Takes the data directory and looks for the queue directory under it.
  remove_unanswered_queue_files(dir.path());
  for (const auto& [name, removed] : cases) {
    EXPECT_EQ(fs::exists(queue / name), !removed) << name;
  }
  EXPECT_TRUE(fs::is_directory(queue / "1765300123457-000000.tmp"));

  // No queue directory, or a file in its place: nothing to do.
  TempDir empty;
  // A missing queue directory is not created.
  remove_unanswered_queue_files(empty.path());
  EXPECT_FALSE(fs::exists(empty.path() / "chek_navbat"));
  write_file(empty.path() / "chek_navbat", "in the way");
  remove_unanswered_queue_files(empty.path());
  // A file in the queue directory's place is left as it is.
  EXPECT_EQ(read_file(empty.path() / "chek_navbat"), "in the way");
}

TEST(QueueFiles, ExtensionRule) {
  // A name is listed when it ends in lowercase ".bin" after at least one character: "..bin"
  // counts, ".bin" alone and other letter cases do not.
  const std::pair<const char*, bool> cases[] = {
      {"1765300123456-0a1b2c.bin", true},
      {"a.b.bin", true},
      {"..bin", true},
      {"x.bin", true},
      {".bin", false},
      {"bin", false},
      {"x.BIN", false},
      {"x.Bin", false},
      {"x.tmp", false},
      {"x.bin.tmp", false},
      {"x.bin.", false},
      {"x.bins", false},
      {"xbin", false},
      {"", false},
  };
  for (const auto& [name, listed] : cases) {
    // native() passes the platform's own string form, a wide string on Windows.
    EXPECT_EQ(has_queue_extension(std::filesystem::path(name).native()), listed) << name;
  }
}

TEST(QueueFileName, MillisecondsThenHashSuffix) {
  const SipKey zero{0, 0};
  // The suffix values come from the SipHash reference values (tools/siphash_vectors.py).
  EXPECT_EQ(queue_file_stem(1765300123.4567, Uint128{1765300123456789012ULL}, zero),
            "1765300123456-92459f");
  // 1765300123.4567 s gives 1765300123456 ms, the fraction truncated; the suffix is zero-padded to
  // six hex digits, as "000294" shows.
  EXPECT_EQ(queue_file_stem(1765300123.4567, Uint128{1765300123456798110ULL}, zero),
            "1765300123456-000294");
  // A counter with bits above the 64th; 1.0 s gives the stem 1000.
  const Uint128 above_64_bits = (Uint128{1} << 64) + 5;
  EXPECT_EQ(queue_file_stem(1.0, above_64_bits, zero), "1000-3e3ff7");

  // The stem for 0 seconds starts with "0-", so dropping two characters and adding "-" leaves the
  // suffix for counter 0.
  const std::string suffix = "-" + queue_file_stem(0, 0, zero).substr(2);
  // Seconds become whole milliseconds by truncation: -5 clamps to 0, 0.0009 s is 0.9 ms and gives
  // 0, 999999999.9999 gives 999999999999 rather than rounding up, and 1e20 saturates at the
  // largest 64-bit unsigned value.
  const std::pair<double, const char*> millis[] = {
      {0.0, "0"},
      {-5.0, "0"},
      {0.0009, "0"},
      {0.001, "1"},
      {999999999.9999, "999999999999"},
      {1e20, "18446744073709551615"},
  };
  for (const auto& [secs, expected] : millis) {
    EXPECT_EQ(queue_file_stem(secs, 0, zero), expected + suffix) << secs;
  }
}

TEST(TestReceipt, ExactBytes) {
  // Year, month, day, hour, minute, as the expected "2026-01-05 07:03" shows.
  const LocalTime when{2026, 1, 5, 7, 3};
  const std::string tail = std::string("\n\n\n\x1d\x56\x42\x00", 7);
  // No printer and an empty name both print as "sukut".
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "Printer: sukut"},
      {"", "Printer: sukut"},
      {"EPSON TM", "Printer: EPSON TM"},
      // one "?" per character above 127, whatever its length in bytes
      {"Kassa\xe2\x80\x98 \xc3\xb1 \xf0\x9f\x96\xa8", "Printer: Kassa? ? ?"},
  };
  for (const auto& [printer, line] : cases) {
    EXPECT_EQ(test_receipt_at(printer, when),
              "\x1b\x40Velmora\nSinov cheki\n" + line + "\n2026-01-05 07:03\n" + tail);
  }
  // The year is zero-padded to four digits: 987 prints as 0987.
  EXPECT_EQ(test_receipt_at("A", LocalTime{987, 12, 31, 23, 59}),
            "\x1b\x40Velmora\nSinov cheki\nPrinter: A\n0987-12-31 23:59\n" + tail);

  // With the current time: the same frame around a date and time of the expected form.
  const std::string now = test_receipt("A");
  // 2 leading bytes, 31 for the three header lines (8 + 12 + 11), 16 for date and time, 1 newline,
  // then the 7-byte tail; the date starts at 2 + 31 = 33.
  ASSERT_EQ(now.size(), 2 + 31 + 16 + 1 + tail.size());
  EXPECT_TRUE(std::regex_match(now.substr(33, 16),
                               std::regex("20[0-9]{2}-[01][0-9]-[0-3][0-9] [0-2][0-9]:[0-5][0-9]")))
      << now.substr(33, 16);
}

TEST(PrintAndReply, AnswersOkOr503AndNeverQueues) {
  TempDir dir;
  TestAgent agent(dir.path(), "P1");
  // print_and_reply answers {"status":"ok"}, not handle_print's "bosildi".
  RouteReply reply = print_and_reply(*agent.context, "abc");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body.dump(), R"({"status":"ok"})");
  ASSERT_EQ(agent.backend->recorded().size(), 1u);
  EXPECT_EQ(agent.backend->recorded()[0].printer, std::optional<std::string>("P1"));

  agent.backend->failure = std::string(200, 'e');
  agent.backend->successes_left = 0;
  reply = print_and_reply(*agent.context, "abc");
  EXPECT_EQ(reply.status, 503);
  // The 200-character error is cut to 120 in the detail.
  EXPECT_EQ(reply.body, (Json{{"detail", "Printer javob bermadi: " + std::string(120, 'e')}}));
  // A failed job here is answered 503 and never written to the queue.
  EXPECT_FALSE(fs::exists(dir.path() / "chek_navbat"));
}

// A job that waits inside the printer until released, to hold the print lock.
struct HeldPrinter {
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool released = false;

  // Only the first job waits: once entered is set, later jobs return at once and print normally.
  void hold_first_job(testing::RecordingBackend& backend) {
    backend.before_print = [this] {
      std::unique_lock lock(mutex);
      if (entered) return;
      entered = true;
      changed.notify_all();
      // The wait releases the mutex, so wait_entered and release can run while the job is held;
      // before_print runs before print_raw takes the backend's own mutex.
      changed.wait(lock, [this] { return released; });
    };
  }
  void wait_entered() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return entered; });
  }
  void release() {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
};

// Changes the name under its mutex, as a request that sets the printer would.
void select(AgentContext& context, std::string name) {
  std::lock_guard lock(context.selected_printer_mutex);
  context.selected_printer = std::move(name);
}

TEST(PrintLock, HandlePrintKeepsTheNameItHadBeforeWaiting) {
  TempDir dir;
  TestAgent agent(dir.path(), "old");
  HeldPrinter held;
  held.hold_first_job(*agent.backend);

  // Held inside the printer, this job keeps the print lock until release().
  std::thread first([&] { print_and_reply(*agent.context, "first"); });
  held.wait_entered();  // the first job holds the print lock
  std::thread second([&] { handle_print(*agent.context, body_of("c2Vjb25k")); });
  // The second request copies its name before it waits for the lock; give it time to get
  // there. A slow start shows as a failure here, never as a false pass.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Changed while the second request waits for the lock; it must still print on "old".
  select(*agent.context, "new");
  held.release();
  first.join();
  second.join();

  const auto jobs = agent.backend->recorded();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[1].bytes, "second");
  // The second job used the name it had copied before waiting.
  EXPECT_EQ(jobs[1].printer, std::optional<std::string>("old"));
}

// True once another thread holds the mutex; false when none has taken it within the time-out.
bool taken_by_another_thread(std::mutex& mutex, std::chrono::seconds timeout) {
  // Polls until the deadline: a failed try_lock means another thread holds the mutex; a successful
  // one is undone at once and the thread yields.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!mutex.try_lock()) return true;
    mutex.unlock();
    std::this_thread::yield();
  }
  return false;
}

TEST(PrintLock, PrintAndReplyTakesTheNameOnceItHasTheLock) {
  TempDir dir;
  TestAgent agent(dir.path(), "old");
  std::thread waiting;
  {
    // The name's mutex is the latch: the job stops at its copy of the name, and by then the
    // print lock must already be its own.
    std::lock_guard name_lock(agent.context->selected_printer_mutex);
    // print_and_reply takes the print lock, then blocks on the name mutex held in this scope.
    waiting = std::thread([&] { print_and_reply(*agent.context, "drawer"); });
    // Had the name been read first, the thread would block on the name mutex without the print
    // lock, and this poll would time out after 10 s.
    EXPECT_TRUE(taken_by_another_thread(agent.context->print_lock, std::chrono::seconds(10)))
        << "the name was read before the print lock was taken";
    // Changed while the job waits for the name, so it reads "new" once this scope ends.
    agent.context->selected_printer = "new";
  }
  waiting.join();
  const auto jobs = agent.backend->recorded();
  ASSERT_EQ(jobs.size(), 1u);
  // The job printed on the name set while it held the print lock.
  EXPECT_EQ(jobs[0].printer, std::optional<std::string>("new"));
}

}  // namespace
}  // namespace pardex
