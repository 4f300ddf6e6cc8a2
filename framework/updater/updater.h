// The updater facility: settings read from the configuration, a builder, the update check
// against the maker's endpoint, and the signed package's download and installer start.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/installer.h"
#include "updater/minisign.h"
#include "updater/semver.h"
#include "velmora/json.h"
#include "velmora/result.h"

namespace velmora {

enum class WindowsInstallMode { Passive };

// Replacements for what the product always takes from the system, and a look at each request.
// Only tests set them.
struct UpdaterTestSeam {
  std::string ca_file;                  // trust anchors in place of the system's CA store
  std::filesystem::path installer_dir;  // in place of the system's temporary folder
  std::function<velmora::Status(const InstallerCommand&)> start_installer;  // in place of the OS
  // Sees each request's URL and time-out just before it is made.
  std::function<void(const std::string& url, std::optional<std::chrono::milliseconds> timeout)>
      on_request;
};

struct UpdaterSettings {
  std::vector<std::string>
      endpoints;       // URL templates with {{target}}, {{arch}}, {{current_version}}
  std::string pubkey;  // Base64 of a minisign public-key file
  WindowsInstallMode install_mode = WindowsInstallMode::Passive;
  std::string current_version;
  std::function<void()> before_exit;  // runs just before the installer starts
  UpdaterTestSeam test;
};

// Reads the configuration's "updater" object
// {"endpoints": [...], "pubkey": "...", "windows": {"installMode": "passive"}}.
velmora::Result<UpdaterSettings> updater_settings_from_config(const velmora::Json& updater,
                                                              std::string current_version);

// The endpoint URL for one check: the template's placeholders filled for this build.
std::string fill_endpoint(std::string_view url_template, std::string_view current_version);

struct UpdateDescription {
  std::string version;
  std::string url;
  std::string signature;  // Base64 of the package's .minisig file
  // Bounds the download when set; the check hands the description over without one.
  std::optional<std::chrono::milliseconds> download_timeout;
};

using ChunkCallback = std::function<void(std::size_t, std::optional<std::uint64_t>)>;

class Updater {
 public:
  // No value when no newer version is offered.
  velmora::Result<std::optional<UpdateDescription>> check() const;

  // Downloads, verifies, writes and starts the installer, then ends the process with exit
  // code 0. Returning means it failed.
  velmora::Error download_and_install(const UpdateDescription& update,
                                      const ChunkCallback& on_chunk,
                                      const std::function<void()>& on_finish) const;

 private:
  friend class UpdaterBuilder;
  Updater(UpdaterSettings settings, std::optional<std::chrono::milliseconds> timeout,
          MinisignPublicKey key, SemVer current);

  UpdaterSettings settings_;
  std::optional<std::chrono::milliseconds> timeout_;
  MinisignPublicKey key_;
  SemVer current_;
};

class UpdaterBuilder {
 public:
  explicit UpdaterBuilder(UpdaterSettings settings) : settings_(std::move(settings)) {}

  // Bounds each check request as a whole; without it the check is unbounded.
  UpdaterBuilder& timeout(std::chrono::milliseconds timeout) {
    timeout_ = timeout;
    return *this;
  }

  velmora::Result<Updater> build() const;

 private:
  UpdaterSettings settings_;
  std::optional<std::chrono::milliseconds> timeout_;
};

UpdaterBuilder updater_builder(UpdaterSettings settings);

}  // namespace velmora
