// Receipts through the print routes to a real spooler: a private cupsd whose raw queues
// deliver to listeners of this test (run under with_private_cupsd.sh; under Wine through
// winspool). One queue, "kassa", the default.
#include <gtest/gtest.h>

#include "every_byte.h"
#include "http/routes.h"
#include "printing/printer_routes.h"
#include "printing/printing.h"
#include "printing_fakes.h"
#include "support/print_sink.h"

namespace pardex {
namespace {

namespace fs = std::filesystem;
using testing::every_byte;
using testing::kEveryByteBase64;
using testing::PrintSink;
using testing::TempDir;

struct SpoolAgent {
  TempDir dir;
  std::shared_ptr<AgentContext> context = std::make_shared<AgentContext>();
  SpoolAgent() {
    context->data_dir = dir.path();
    context->backend = make_platform_printer_backend();
  }
  RouteReply call(const std::string& method, const std::string& path, std::string body = "") {
    HttpRequest request = testing::request_with_body(method, path, std::move(body));
    return route(*context, request, std::nullopt);
  }
};

TEST(PrintToSpooler, RawJobsReachThePrinterByteForByte) {
  SpoolAgent agent;
  PrintSink sink("kassa");

  RouteReply reply = agent.call("POST", "/printer", R"({"name": "kassa"})");
  ASSERT_EQ(reply.status, 200) << reply.body.dump();

  reply = agent.call("POST", "/print",
                     std::string(R"({"escpos_base64": ")") + kEveryByteBase64 + "\"}");
  EXPECT_EQ(reply.status, 200) << reply.body.dump();
  std::optional<std::string> job = sink.next_job();
  ASSERT_TRUE(job.has_value());
  EXPECT_TRUE(*job == every_byte()) << job->size() << " different bytes arrived";

  reply = agent.call("POST", "/drawer");
  EXPECT_EQ(reply.status, 200) << reply.body.dump();
  job = sink.next_job();
  ASSERT_TRUE(job.has_value());
  EXPECT_EQ(*job, std::string(kDrawerPulse));

  reply = agent.call("POST", "/test");
  EXPECT_EQ(reply.status, 200) << reply.body.dump();
  job = sink.next_job();
  ASSERT_TRUE(job.has_value());
  EXPECT_EQ(job->substr(0, 37), "\x1b@Velmora\nSinov cheki\nPrinter: kassa\n");
}

TEST(PrintToSpooler, FailedReceiptIsQueuedAndPrintedByTheNextHealthCheck) {
  SpoolAgent agent;
  PrintSink sink("kassa");
  // A printer of the settings file that the spooler no longer has.
  agent.context->selected_printer = "olib-tashlangan";

  RouteReply reply = agent.call("POST", "/print", R"({"escpos_base64": "G0BxdWV1ZWQK"})");
  EXPECT_EQ(reply.status, 202) << reply.body.dump();
  EXPECT_EQ(reply.body.value("status", ""), "navbatda");
  EXPECT_FALSE(reply.body.value("sabab", "").empty());
  reply = agent.call("POST", "/drawer");
  EXPECT_EQ(reply.status, 503) << reply.body.dump();

  reply = agent.call("GET", "/health");
  EXPECT_EQ(reply.body["navbatda"], 1);

  // No name: the spooler's default printer "kassa" takes the queue.
  ASSERT_EQ(agent.call("POST", "/printer", "").status, 200);
  reply = agent.call("GET", "/health");
  EXPECT_EQ(reply.body.dump(), R"({"status":"ok","navbatda":0,"printer":null,"versiya":2})");
  const std::optional<std::string> job = sink.next_job();
  ASSERT_TRUE(job.has_value());
  EXPECT_EQ(*job, "\x1b@queued\n");
  EXPECT_TRUE(fs::is_empty(agent.dir.path() / "chek_navbat"));
}

}  // namespace
}  // namespace pardex
