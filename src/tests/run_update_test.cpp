// The start-up update routine against a local HTTPS server.
#include "run_update.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tls_test_server.h"
#include "updater_fixtures.h"

namespace shell {
namespace {

using namespace std::chrono_literals;
using velmora::UpdaterSettings;

class RunUpdate : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { bed_ = new UpdateTestBed(); }
  static void TearDownTestSuite() { delete bed_; }

  UpdaterSettings settings(const std::string& endpoint_path) {
    UpdaterSettings s;
    s.endpoints = {bed_->server->url(endpoint_path)};
    s.pubkey = bed_->keys.pubkey;
    s.current_version = "1.1.0";
    s.before_exit = [this] { ++hook_runs_; };
    s.test.ca_file = bed_->ca_file().string();
    s.test.installer_dir = installers_.path();
    s.test.on_request = [this](const std::string& url,
                               std::optional<std::chrono::milliseconds> timeout) {
      requests_.push_back(url + " " +
                          (timeout ? std::to_string(timeout->count()) + "ms" : "unbounded"));
    };
    return s;
  }

  static inline UpdateTestBed* bed_ = nullptr;
  TempDir installers_;
  int hook_runs_ = 0;
  std::vector<std::string> requests_;  // "URL time-out" of each request, in order
};

TEST_F(RunUpdate, TimeoutsHaveTheirValues) {
  EXPECT_EQ(std::chrono::nanoseconds(UPDATE_CHECK_TIMEOUT).count(), 4'000'000'000);
  EXPECT_EQ(std::chrono::nanoseconds(UPDATE_DOWNLOAD_TIMEOUT).count(), 120'000'000'000);
}

TEST_F(RunUpdate, NoUpdateIsSuccess) {
  bed_->server->set_reply("/none/linux/x86_64/1.1.0", {204, "", {}, {}});
  velmora::Status status = run_update(settings("/none/{{target}}/{{arch}}/{{current_version}}"));
  EXPECT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(hook_runs_, 0);
}

TEST_F(RunUpdate, FoundUpdateIsInstalledAndItsStartFailureHandedBack) {
  std::string signature = bed_->publish("u.msi", msi_package("v2"), bed_->keys);
  bed_->server->set_reply(
      "/found", {200,
                 UpdateTestBed::offer("2.0.0", bed_->server->url("/packages/u.msi"), signature),
                 {},
                 {}});
  velmora::Status status = run_update(settings("/found"));
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error().find("cannot be started"), std::string::npos) << status.error();
  EXPECT_EQ(hook_runs_, 1);
  // The routine's own time-outs, as the start-up calls it, bound the check and the download.
  EXPECT_EQ(requests_,
            (std::vector<std::string>{bed_->server->url("/found") + " 4000ms",
                                      bed_->server->url("/packages/u.msi") + " 120000ms"}));
}

TEST_F(RunUpdate, FailuresAreHandedBack) {
  bed_->server->set_reply("/broken", {500, "", {}, {}});
  std::string signature = bed_->publish("forged.msi", msi_package("v2"), bed_->other_keys);
  bed_->server->set_reply(
      "/forged",
      {200,
       UpdateTestBed::offer("2.0.0", bed_->server->url("/packages/forged.msi"), signature),
       {},
       {}});
  UpdaterSettings unbuildable = settings("/broken");
  unbuildable.pubkey = "";

  struct Case {
    const char* what;
    UpdaterSettings settings;
    const char* error;
  };
  const Case cases[] = {
      {"build", unbuildable, "public key"},
      {"check", settings("/broken"), "status 500"},
      {"signature", settings("/forged"), "configured key"},
  };
  for (const Case& c : cases) {
    velmora::Status status = run_update(c.settings);
    ASSERT_FALSE(status.ok()) << c.what;
    EXPECT_NE(status.error().find(c.error), std::string::npos) << c.what << ": " << status.error();
  }
  EXPECT_EQ(hook_runs_, 0);
  EXPECT_TRUE(std::filesystem::is_empty(installers_.path()));
}

// The download gets the routine's own time-out: a package that comes later than that is given up,
// so nothing is written or started.
TEST_F(RunUpdate, LatePackageIsCutByTheDownloadTimeout) {
  std::string signature = bed_->publish("late.msi", msi_package("v2"), bed_->keys);
  bed_->server->set_reply("/packages/late.msi",
                          {200, msi_package("v2"), std::chrono::milliseconds(20s), {}});
  bed_->server->set_reply(
      "/late", {200,
                UpdateTestBed::offer("2.0.0", bed_->server->url("/packages/late.msi"), signature),
                {},
                {}});
  velmora::Status status = run_update(settings("/late"), {.check = 4s, .download = 1s});
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error().find("timed out"), std::string::npos) << status.error();
  EXPECT_EQ(hook_runs_, 0);
  EXPECT_TRUE(std::filesystem::is_empty(installers_.path()));
}

TEST_F(RunUpdate, SilentEndpointIsCutByTheCheckTimeout) {
  // Without the check's time-out this would wait for the "no update" answer and succeed.
  bed_->server->set_reply("/silent", {204, "", 60s, {}});
  velmora::Status status = run_update(settings("/silent"));
  EXPECT_FALSE(status.ok());
}

}  // namespace
}  // namespace shell
