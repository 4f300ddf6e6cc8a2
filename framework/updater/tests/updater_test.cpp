// The updater facility against a local HTTPS server: settings, check, download, signature,
// installer file and start.
#include "updater/updater.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "tls_test_server.h"
#include "updater_fixtures.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;

// ---- settings, endpoint and installer pieces ----

TEST(UpdaterSettings, ReadsTheConfigurationObject) {
  // The current version is passed separately rather than read from the configuration object.
  auto json = velmora::Json::parse(R"({"endpoints": ["https://a/{{target}}", "https://b/"],
                                      "pubkey": "KEY", "windows": {"installMode": "passive"}})");
  auto settings = updater_settings_from_config(json, "1.1.0");
  ASSERT_TRUE(settings.ok()) << settings.error();
  EXPECT_EQ(settings.value().endpoints,
            (std::vector<std::string>{"https://a/{{target}}", "https://b/"}));
  EXPECT_EQ(settings.value().pubkey, "KEY");
  EXPECT_EQ(settings.value().install_mode, WindowsInstallMode::Passive);
  EXPECT_EQ(settings.value().current_version, "1.1.0");
  // The test-only fields are left empty and unset by this configuration, so tests set them
  // directly on UpdaterSettings.
  EXPECT_TRUE(settings.value().test.ca_file.empty());
  EXPECT_TRUE(settings.value().test.installer_dir.empty());
  EXPECT_FALSE(settings.value().test.start_installer);
}

TEST(UpdaterSettings, RejectsMalformedObjects) {
  // Each text breaks one rule: not an object, endpoints missing or not an array of strings, pubkey
  // missing or not a string, windows not an object, or an unknown install mode. An empty endpoints
  // array passes here, and BuildRefusesUnusableSettings shows that build refuses it.
  for (const char* text : {
           R"([])",
           R"({"pubkey": "K"})",
           R"({"endpoints": "https://a/", "pubkey": "K"})",
           R"({"endpoints": [1], "pubkey": "K"})",
           R"({"endpoints": []})",
           R"({"endpoints": [], "pubkey": 5})",
           R"({"endpoints": [], "pubkey": "K", "windows": []})",
           R"({"endpoints": [], "pubkey": "K", "windows": {"installMode": "quiet"}})",
       }) {
    EXPECT_FALSE(updater_settings_from_config(velmora::Json::parse(text), "1.1.0").ok()) << text;
  }
}

TEST(UpdaterEndpoint, FillsThePlaceholdersForThisBuild) {
  // Every occurrence of each placeholder is replaced. On the platform these tests expect, target
  // is "linux" and arch is "x86_64", and the current version goes in as given, pre-release
  // included.
  EXPECT_EQ(
      fill_endpoint("https://kassa.example/api/{{target}}/{{arch}}/{{current_version}}", "1.1.0"),
      "https://kassa.example/api/linux/x86_64/1.1.0");
  EXPECT_EQ(fill_endpoint("https://h/{{arch}}-{{arch}}?v={{current_version}}", "2.0.0-rc.1"),
            "https://h/x86_64-x86_64?v=2.0.0-rc.1");
}

// Only the leading bytes decide. Empty and too-short input, other signatures, lowercase "mz" and a
// truncated MSI prefix are all refused with the same text.
TEST(Installer, IsRecognisedByItsFirstBytes) {
  EXPECT_EQ(recognise_installer(msi_package("rest")).value(), InstallerKind::Msi);
  EXPECT_EQ(recognise_installer(exe_package("rest")).value(), InstallerKind::Exe);
  for (std::string_view package :
       {std::string_view(""), std::string_view("M"), std::string_view("PK\x03\x04"),
        std::string_view("mz"), std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A", 7)}) {
    auto kind = recognise_installer(package);
    ASSERT_FALSE(kind.ok());
    EXPECT_EQ(kind.error(), "not a recognised installer");
  }
}

TEST(Installer, PassiveCommands) {
  // The path contains a space to show that command_line quotes only the arguments that need it.
  std::filesystem::path file = "/tmp/a b/u.msi";
  InstallerCommand msi = passive_install_command(InstallerKind::Msi, file);
  EXPECT_EQ(msi.program, "msiexec");
  EXPECT_EQ(msi.arguments, (std::vector<std::string>{"/i", file.string(), "/passive"}));
  EXPECT_EQ(command_line(msi), "msiexec /i \"/tmp/a b/u.msi\" /passive");
  // For an exe, the installer file itself is the program and only the passive switch is passed.
  InstallerCommand exe = passive_install_command(InstallerKind::Exe, "/tmp/u.exe");
  EXPECT_EQ(exe.program, "/tmp/u.exe");
  EXPECT_EQ(exe.arguments, (std::vector<std::string>{"/passive"}));
}

// ---- against the local server ----

class Updating : public ::testing::Test {
 protected:
  // One bed serves the whole suite, because making the certificate and key pairs runs external
  // commands. Replies and the request log therefore persist from test to test.
  static void SetUpTestSuite() { bed_ = new UpdateTestBed(); }
  static void TearDownTestSuite() { delete bed_; }

  // Settings for an endpoint of the test server; the installer goes to this test's folder.
  UpdaterSettings settings(const std::string& endpoint_path, const std::string& version = "1.1.0") {
    UpdaterSettings s;
    s.endpoints = {bed_->server->url(endpoint_path)};
    s.pubkey = bed_->keys.pubkey;
    s.current_version = version;
    // before_exit only counts its runs. Tests compare hook_runs_ to see whether the hook ran and
    // whether it ran before the installer start.
    s.before_exit = [this] { ++hook_runs_; };
    // ca_file makes the updater trust the self-signed certificate. installer_dir is this test's
    // own TempDir, so installer_dir_empty sees only files from this test.
    s.test.ca_file = bed_->ca_file().string();
    s.test.installer_dir = installers_.path();
    return s;
  }

  // The builder's timeout bounds the check; SlowEndpointIsCutByTheCheckTimeout passes 300 ms here.
  // Downloads are cut by the update description's download_timeout, as
  // SlowDownloadIsCutByTheUpdateTimeout shows under the default 10 s.
  static Updater build(const UpdaterSettings& s, std::chrono::milliseconds timeout = 10s) {
    auto updater = updater_builder(s).timeout(timeout).build();
    EXPECT_TRUE(updater.ok()) << updater.error();
    return std::move(updater).value();
  }

  // Publishes `package` as /packages/NAME, signed with the test key, and has the endpoint
  // offer it as `version`.
  static void offer_signed(const std::string& endpoint_path, const std::string& version,
                           const std::string& name, const std::string& package,
                           bool legacy = false) {
    // Signs with the bed's main key, so the pubkey set by settings() accepts it. legacy selects
    // the unhashed minisign signature.
    std::string signature = bed_->publish(name, package, bed_->keys, legacy);
    bed_->server->set_reply(
        endpoint_path,
        {200,
         UpdateTestBed::offer(version, bed_->server->url("/packages/" + name), signature),
         {},
         {}});
  }

  // Checks the endpoint and expects an update to be offered.
  UpdateDescription offered(const std::string& endpoint_path) {
    // Uses a fresh updater with default settings. When nothing is offered or the check fails, it
    // records a non-fatal failure and returns an empty description.
    auto checked = build(settings(endpoint_path)).check();
    EXPECT_TRUE(checked.ok()) << checked.error();
    EXPECT_TRUE(checked.ok() && checked.value().has_value());
    return checked.ok() && checked.value() ? *checked.value() : UpdateDescription{};
  }

  // Whenever no installer actually ran, the written installer is expected to be gone again.
  bool installer_dir_empty() const { return std::filesystem::is_empty(installers_.path()); }

  static inline UpdateTestBed* bed_ = nullptr;
  TempDir installers_;
  int hook_runs_ = 0;
};

TEST_F(Updating, BuildRefusesUnusableSettings) {
  // Each settings object is wrong in one way: no endpoint, a pubkey the builder refuses, or a
  // current version without a patch number. The request log is shared by the suite, so the empty
  // check below holds only while this test runs before any test that contacts the server.
  UpdaterSettings no_endpoint = settings("/x");
  no_endpoint.endpoints.clear();
  UpdaterSettings bad_key = settings("/x");
  bad_key.pubkey = "RWQ";
  UpdaterSettings bad_version = settings("/x", "1.1");
  for (const UpdaterSettings& s : {no_endpoint, bad_key, bad_version}) {
    EXPECT_FALSE(updater_builder(s).build().ok());
  }
  EXPECT_TRUE(bed_->server->requests().empty());
}

TEST_F(Updating, NoUpdateWhenNothingNewerIsOffered) {
  bed_->server->set_reply("/none/linux/x86_64/1.1.0", {204, "", {}, {}});
  // An offer equal to the current version (even with different build metadata), a lower one, or a
  // pre-release of it, such as "1.1.0-rc.2" below "1.1.0", all count as no update.
  for (const char* version : {"1.1.0", "1.1.0+other-build", "1.0.9", "1.1.0-rc.2", "0.99.0"}) {
    bed_->server->set_reply(
        "/offer/linux/x86_64/1.1.0",
        {200, UpdateTestBed::offer(version, "https://127.0.0.1:1/p", "sig"), {}, {}});
    // The placeholders expand to "/offer/linux/x86_64/1.1.0", the path the reply was set on.
    auto checked = build(settings("/offer/{{target}}/{{arch}}/{{current_version}}")).check();
    ASSERT_TRUE(checked.ok()) << version << ": " << checked.error();
    EXPECT_FALSE(checked.value().has_value()) << version;
  }
  // A 204 answer is a successful check with nothing offered. The logged target confirms that the
  // placeholders were expanded before the request.
  auto checked = build(settings("/none/{{target}}/{{arch}}/{{current_version}}")).check();
  ASSERT_TRUE(checked.ok()) << checked.error();
  EXPECT_FALSE(checked.value().has_value());
  EXPECT_EQ(bed_->server->requests().back(), "/none/linux/x86_64/1.1.0");
}

TEST_F(Updating, OffersAGreaterVersionWithoutADownloadTimeout) {
  // The current version is "1.1.0-beta". The offered "1.1.0" is greater because a pre-release
  // ranks below its release. The URL and signature come back unchanged, since nothing is
  // downloaded or verified at check time.
  bed_->server->set_reply("/newer/linux/x86_64/1.1.0-beta",
                          {200, UpdateTestBed::offer("1.1.0", "https://h/p.msi", "U0lH"), {}, {}});
  auto checked =
      build(settings("/newer/{{target}}/{{arch}}/{{current_version}}", "1.1.0-beta")).check();
  ASSERT_TRUE(checked.ok()) << checked.error();
  ASSERT_TRUE(checked.value().has_value());
  EXPECT_EQ(checked.value()->version, "1.1.0");
  EXPECT_EQ(checked.value()->url, "https://h/p.msi");
  EXPECT_EQ(checked.value()->signature, "U0lH");
  EXPECT_FALSE(checked.value()->download_timeout.has_value());
}

TEST_F(Updating, CheckRejectsUnusableAnswers) {
  struct Case {
    const char* what;
    TestReply reply;
    const char* error;
  };
  // Errors are matched by substring. A missing or wrongly typed field is reported with its name in
  // quotes.
  const Case cases[] = {
      {"server error", {500, "oops", {}, {}}, "status 500"},
      {"not found", {404, "", {}, {}}, "status 404"},
      {"other success", {202, "{}", {}, {}}, "status 202"},
      {"not JSON", {200, "{version", {}, {}}, "not JSON"},
      {"empty body", {200, "", {}, {}}, "not JSON"},
      {"not an object", {200, "[\"2.0.0\"]", {}, {}}, "not an object"},
      {"no signature",
       {200, R"({"version": "2.0.0", "url": "https://h/p"})", {}, {}},
       "\"signature\""},
      {"version a number",
       {200, R"({"version": 2, "url": "u", "signature": "s"})", {}, {}},
       "\"version\""},
      {"version not semver",
       {200, UpdateTestBed::offer("latest", "u", "s"), {}, {}},
       "not a semantic version"},
  };
  for (const Case& c : cases) {
    bed_->server->set_reply("/bad", c.reply);
    auto checked = build(settings("/bad")).check();
    ASSERT_FALSE(checked.ok()) << c.what;
    EXPECT_NE(checked.error().find(c.error), std::string::npos)
        << c.what << ": " << checked.error();
  }
}

TEST_F(Updating, LaterEndpointsAnswerWhenEarlierOnesFail) {
  // The 503 from "/first" makes the updater try "/second", whose 204 is a successful "no update".
  bed_->server->set_reply("/first", {503, "", {}, {}});
  bed_->server->set_reply("/second", {204, "", {}, {}});
  UpdaterSettings s = settings("/first");
  s.endpoints.push_back(bed_->server->url("/second"));
  auto checked = build(s).check();
  ASSERT_TRUE(checked.ok()) << checked.error();
  EXPECT_FALSE(checked.value().has_value());

  // When every endpoint fails, the last failure is handed back.
  s.endpoints = {bed_->server->url("/second-to-fail"), bed_->server->url("/first")};
  // Here "/second-to-fail" answers 500 and then "/first" answers 503. Finding "status 503" proves
  // the last endpoint's failure is the one kept.
  bed_->server->set_reply("/second-to-fail", {500, "", {}, {}});
  checked = build(s).check();
  ASSERT_FALSE(checked.ok());
  EXPECT_NE(checked.error().find("status 503"), std::string::npos) << checked.error();
}

TEST_F(Updating, CheckFailsOnAnUntrustedCertificate) {
  bed_->server->set_reply("/trusted", {204, "", {}, {}});
  UpdaterSettings s = settings("/trusted");
  // A minisign public-key file gives no usable CA, so certificate verification fails and the check
  // reports an error.
  s.test.ca_file = (bed_->dir.path() / "good.pub").string();  // not a CA certificate
  auto checked = build(s).check();
  EXPECT_FALSE(checked.ok());
}

TEST_F(Updating, SlowEndpointIsCutByTheCheckTimeout) {
  // An unbounded check would wait for this answer and see "no update".
  bed_->server->set_reply("/slow", {204, "", 30s, {}});
  auto checked = build(settings("/slow"), 300ms).check();
  ASSERT_FALSE(checked.ok());
  EXPECT_NE(checked.error().find("/slow"), std::string::npos) << checked.error();
}

TEST_F(Updating, SignedMsiIsWrittenAndStartedPassively) {
  // received sums the sizes passed to progress and must equal the package size. Every call must
  // report the full package size as the total.
  std::string package = msi_package(std::string(100000, 'p'));
  offer_signed("/msi", "1.2.0", "app.msi", package);
  UpdateDescription update = offered("/msi");

  UpdaterSettings s = settings("/msi");
  std::optional<InstallerCommand> started;
  std::string started_file_content;
  int hook_runs_at_start = -1;
  // Stands in for the real start. It reads the installer while the file still exists and records
  // hook_runs_ at that moment to prove before_exit ran once before the start. It returns an error
  // so download_and_install returns and the test can inspect the results.
  s.test.start_installer = [&](const InstallerCommand& command) {
    started = command;
    started_file_content = read_file(command.arguments.at(1));
    hook_runs_at_start = hook_runs_;
    return velmora::Status(velmora::Error{"stopped by the test"});
  };
  std::size_t received = 0;
  std::vector<std::optional<std::uint64_t>> totals;
  int finished = 0;
  velmora::Error error = build(s).download_and_install(
      update,
      [&](std::size_t size, std::optional<std::uint64_t> total) {
        received += size;
        totals.push_back(total);
      },
      [&] { ++finished; });

  // The start hook's error text comes back unchanged, and the finish callback fired exactly once
  // before the start.
  EXPECT_EQ(error.text, "stopped by the test");
  EXPECT_EQ(received, package.size());
  ASSERT_FALSE(totals.empty());
  for (auto total : totals) EXPECT_EQ(total, package.size());
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(hook_runs_at_start, 1);
  ASSERT_TRUE(started.has_value());
  EXPECT_EQ(started->program, "msiexec");
  ASSERT_EQ(started->arguments.size(), 3u);
  EXPECT_EQ(started->arguments[0], "/i");
  EXPECT_EQ(started->arguments[2], "/passive");
  std::filesystem::path file = started->arguments[1];
  // The installer is written into the configured folder with an extension matching its kind.
  EXPECT_EQ(file.parent_path(), installers_.path());
  EXPECT_EQ(file.extension(), ".msi");
  EXPECT_EQ(started_file_content, package);
  // An installer that never ran leaves no file behind.
  EXPECT_TRUE(installer_dir_empty());
}

TEST_F(Updating, LegacySignedExeIsStartedWithItsPassiveSwitch) {
  std::string package = exe_package("installer body");
  offer_signed("/exe", "2.0.0", "setup.exe", package, true);
  UpdateDescription update = offered("/exe");
  // A download timeout is set here, unlike in the MSI test, so the download also runs with a
  // limit.
  update.download_timeout = 10s;

  UpdaterSettings s = settings("/exe");
  std::optional<InstallerCommand> started;
  s.test.start_installer = [&](const InstallerCommand& command) {
    started = command;
    return velmora::Status(velmora::Error{"stopped by the test"});
  };
  // Empty progress and finish callbacks are accepted.
  velmora::Error error = build(s).download_and_install(update, {}, {});
  EXPECT_EQ(error.text, "stopped by the test");
  ASSERT_TRUE(started.has_value());
  EXPECT_EQ(std::filesystem::path(started->program).extension(), ".exe");
  EXPECT_EQ(started->arguments, (std::vector<std::string>{"/passive"}));
  EXPECT_EQ(hook_runs_, 1);
}

TEST_F(Updating, WindowsInstallerCannotStartHere) {
  std::string package = msi_package("real start");
  offer_signed("/linux", "1.1.1", "linux.msi", package);
  // Without a start hook, starting msiexec fails on this system with the command line in the
  // message. before_exit has still run once, and the written file is removed.
  velmora::Error error = build(settings("/linux")).download_and_install(offered("/linux"), {}, {});
  EXPECT_NE(error.text.find("cannot be started on this system: msiexec /i "), std::string::npos)
      << error.text;
  EXPECT_EQ(hook_runs_, 1);
  EXPECT_TRUE(installer_dir_empty());
}

TEST_F(Updating, StartedInstallerEndsTheProcessWithCodeZero) {
  std::string package = exe_package("exits");
  offer_signed("/exit", "1.2.0", "exit.exe", package);
  UpdateDescription update = offered("/exit");
  UpdaterSettings s = settings("/exit");
  // The child process reports through its exit code only: the start succeeds (and the process
  // must then end with 0) only when the hook ran first and the file holds the package.
  s.test.start_installer = [this, package](const InstallerCommand& command) {
    // For an exe the program is the written installer file itself, so reading it checks that the
    // file holds the package.
    if (hook_runs_ != 1 || read_file(command.program) != package) {
      return velmora::Status(velmora::Error{"hook or installer file wrong"});
    }
    // Nothing of the download may still be in flight when the process ends.
    bed_->server->wait_idle();
    // A successful start is what makes download_and_install end the process with code 0.
    return velmora::Status::success();
  };
  Updater updater = build(s);
  // A fresh process rather than a fork, so that the server's threads exist in the child too.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // If download_and_install returns instead of ending the process, exit code 3 fails the
  // expectation, and stderr shows the returned error.
  EXPECT_EXIT(
      {
        velmora::Error error = updater.download_and_install(update, {}, {});
        std::fprintf(stderr, "returned: %s\n", error.text.c_str());
        std::exit(3);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(hook_runs_, 0);  // the install ran in the child only
}

TEST_F(Updating, RefusedPackagesAreNeitherWrittenNorStarted) {
  std::string good = msi_package("genuine");
  std::string good_signature = bed_->publish("genuine.msi", good, bed_->keys);
  // Same signature, different bytes.
  bed_->server->set_reply("/packages/tampered.msi", {200, msi_package("genuinE"), {}, {}});
  // The genuine bytes signed with the other key pair, which the configured pubkey must refuse.
  std::string foreign_signature = bed_->publish("foreign.msi", good, bed_->other_keys);
  // A correctly signed file that is refused only because it is not an installer, so recognition is
  // a separate check from the signature.
  std::string text_signature = bed_->publish("readme.txt", "just text", bed_->keys);

  struct Case {
    const char* what;
    std::string url;
    std::string signature;
    const char* error;
  };
  const Case cases[] = {
      {"tampered package", bed_->server->url("/packages/tampered.msi"), good_signature,
       "does not match the package"},
      {"other key", bed_->server->url("/packages/foreign.msi"), foreign_signature,
       "not with the configured key"},
      {"unrecognised package", bed_->server->url("/packages/readme.txt"), text_signature,
       "not a recognised installer"},
      {"missing package", bed_->server->url("/packages/gone.msi"), good_signature, "status 404"},
      {"plain http", "http://127.0.0.1:1/packages/genuine.msi", good_signature, "http"},
  };
  for (const Case& c : cases) {
    UpdaterSettings s = settings("/unused");
    bool started = false;
    s.test.start_installer = [&](const InstallerCommand&) {
      started = true;
      return velmora::Status::success();
    };
    std::size_t received = 0;
    // The description is built directly, skipping the check, so the "/unused" endpoint is never
    // contacted. Its fields are the version, URL, signature and download timeout.
    UpdateDescription update{"9.0.0", c.url, c.signature, 10s};
    velmora::Error error = build(s).download_and_install(
        update, [&](std::size_t size, std::optional<std::uint64_t>) { received += size; }, {});
    EXPECT_NE(error.text.find(c.error), std::string::npos) << c.what << ": " << error.text;
    EXPECT_FALSE(started) << c.what;
    EXPECT_EQ(hook_runs_, 0) << c.what;
    // No refused package may run before_exit, call the start hook or leave a file behind.
    EXPECT_TRUE(installer_dir_empty()) << c.what;
    // A 404 passes no body bytes to the progress callback.
    if (std::string_view(c.what) == "missing package") {
      EXPECT_EQ(received, 0u);
    }
  }
}

TEST_F(Updating, SlowDownloadIsCutByTheUpdateTimeout) {
  std::string package = msi_package(std::string(5000, 's'));
  std::string signature = bed_->publish("slow.msi", package, bed_->keys);
  // Content-Length announces 5000 bytes, but only 1000 are sent before the server stalls. Only the
  // 300 ms download timeout can end the transfer, so progress sees exactly 1000 bytes and the
  // error names the file.
  bed_->server->set_reply("/packages/slow.msi", {200, package, {}, 1000});
  UpdaterSettings s = settings("/unused");
  s.test.start_installer = [](const InstallerCommand&) { return velmora::Status::success(); };
  UpdateDescription update{"9.0.0", bed_->server->url("/packages/slow.msi"), signature, 300ms};
  std::size_t received = 0;
  velmora::Error error = build(s).download_and_install(
      update, [&](std::size_t size, std::optional<std::uint64_t>) { received += size; }, {});
  EXPECT_NE(error.text.find("slow.msi"), std::string::npos) << error.text;
  EXPECT_EQ(received, 1000u);
  EXPECT_EQ(hook_runs_, 0);
  EXPECT_TRUE(installer_dir_empty());
}

}  // namespace
}  // namespace velmora
