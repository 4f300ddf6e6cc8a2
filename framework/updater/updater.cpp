// The updater facility: check, download, signature, installer file and start.
#include "updater/updater.h"

#include <cstdlib>
#include <utility>

#include "updater/https_get.h"

namespace velmora {
namespace {

// Each search resumes just past the inserted text, so a replacement is never searched again:
// filling "{{arch}}" with "x86_64" goes on looking after "x86_64".
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Parses without exceptions, so malformed text comes back as a discarded value and becomes an
// error here. Keys other than the three required ones are ignored, and download_timeout stays
// unset.
velmora::Result<UpdateDescription> read_description(const std::string& body) {
  velmora::Json answer = velmora::Json::parse(body, nullptr, false);
  if (answer.is_discarded()) return velmora::Error{"the update endpoint's answer is not JSON"};
  if (!answer.is_object()) return velmora::Error{"the update endpoint's answer is not an object"};
  UpdateDescription update;
  // Each pair holds a key and the field it fills, checked in the fixed order version, url,
  // signature. The first key that is missing or not a string ends the read, and the error names
  // that key.
  for (auto [key, field] : {std::pair{"version", &update.version}, std::pair{"url", &update.url},
                            std::pair{"signature", &update.signature}}) {
    auto found = answer.find(key);
    if (found == answer.end() || !found->is_string()) {
      return velmora::Error{std::string("the update endpoint's answer has no text \"") + key +
                            "\""};
    }
    *field = found->get<std::string>();
  }
  return update;
}

// The hook only observes the URL and time-out; it cannot change or stop the request that follows.
velmora::Result<HttpsReply> request(const UpdaterTestSeam& test, const std::string& url,
                                    const HttpsGetOptions& options) {
  if (test.on_request) test.on_request(url, options.timeout);
  return https_get(url, options);
}

}  // namespace

// An empty "endpoints" list passes here; build() is what rejects it. "windows" and its
// "installMode" are optional. When either is absent, the default Passive mode stands.
velmora::Result<UpdaterSettings> updater_settings_from_config(const velmora::Json& updater,
                                                              std::string current_version) {
  if (!updater.is_object()) return velmora::Error{"updater settings: not an object"};
  UpdaterSettings settings;
  settings.current_version = std::move(current_version);

  auto endpoints = updater.find("endpoints");
  if (endpoints == updater.end() || !endpoints->is_array()) {
    return velmora::Error{"updater settings: \"endpoints\" must be a list"};
  }
  for (const velmora::Json& endpoint : *endpoints) {
    if (!endpoint.is_string()) {
      return velmora::Error{"updater settings: every endpoint must be a URL text"};
    }
    settings.endpoints.push_back(endpoint.get<std::string>());
  }

  auto pubkey = updater.find("pubkey");
  if (pubkey == updater.end() || !pubkey->is_string()) {
    return velmora::Error{"updater settings: \"pubkey\" must be a text"};
  }
  settings.pubkey = pubkey->get<std::string>();

  if (auto windows = updater.find("windows"); windows != updater.end()) {
    if (!windows->is_object())
      return velmora::Error{"updater settings: \"windows\" must be an object"};
    if (auto mode = windows->find("installMode"); mode != windows->end()) {
      // This compares the JSON value with the string, so a number or any other non-string value is
      // unequal and rejected too; dump() shows that value in the error.
      if (*mode != "passive") {
        return velmora::Error{"updater settings: unsupported install mode " + mode->dump()};
      }
      settings.install_mode = WindowsInstallMode::Passive;
    }
  }
  return settings;
}

std::string fill_endpoint(std::string_view url_template, std::string_view current_version) {
  std::string url(url_template);
  replace_all(url, "{{target}}", update_target());
  replace_all(url, "{{arch}}", "x86_64");
  replace_all(url, "{{current_version}}", current_version);
  return url;
}

Updater::Updater(UpdaterSettings settings, std::optional<std::chrono::milliseconds> timeout,
                 MinisignPublicKey key, SemVer current)
    : settings_(std::move(settings)), timeout_(timeout), key_(key), current_(std::move(current)) {}

// A transport failure, a status other than 200 or 204, a bad body or an unparsable version moves
// on to the next endpoint and keeps that failure. Only the last one is returned when every
// endpoint fails. Because build() refuses an empty list, the initial error is returned only if no
// endpoint was ever tried.
velmora::Result<std::optional<UpdateDescription>> Updater::check() const {
  HttpsGetOptions options;
  options.timeout = timeout_;
  options.ca_file = settings_.test.ca_file;

  // Endpoints are tried in order; the first that gives a usable answer decides.
  velmora::Error last_error{"no update endpoint is configured"};
  for (const std::string& endpoint : settings_.endpoints) {
    auto reply =
        request(settings_.test, fill_endpoint(endpoint, settings_.current_version), options);
    if (!reply) {
      last_error = {reply.error()};
      continue;
    }
    // 204 means "no update" at once; later endpoints are not asked.
    if (reply.value().status == 204) return std::optional<UpdateDescription>();
    if (reply.value().status != 200) {
      last_error = {"the update endpoint answered with status " +
                    std::to_string(reply.value().status)};
      continue;
    }
    auto update = read_description(reply.value().body);
    if (!update) {
      last_error = {update.error()};
      continue;
    }
    auto offered = parse_semver(update.value().version);
    if (!offered) {
      last_error = {"the update endpoint offered " + offered.error()};
      continue;
    }
    // A usable 200 answer decides the check either way. Offered 1.3.0 against current 1.2.0
    // returns the description; an equal or older version returns none without trying later
    // endpoints.
    if (compare_semver(offered.value(), current_) > 0) {
      return std::optional<UpdateDescription>(std::move(update).value());
    }
    return std::optional<UpdateDescription>();
  }
  return last_error;
}

// The steps run in a fixed order: download, then verify, then recognise, write, and finally start.
// Every failure returns its error before the next step, so nothing is written for a package whose
// signature does not match.
velmora::Error Updater::download_and_install(const UpdateDescription& update,
                                             const ChunkCallback& on_chunk,
                                             const std::function<void()>& on_finish) const {
  HttpsGetOptions options;
  options.timeout = update.download_timeout;
  options.ca_file = settings_.test.ca_file;
  options.on_piece = on_chunk;
  auto reply = request(settings_.test, update.url, options);
  if (!reply) return {reply.error()};
  // Any 2xx status is accepted here, unlike the check, which needs exactly 200 or 204.
  if (reply.value().status < 200 || reply.value().status > 299) {
    return {"the update package download answered with status " +
            std::to_string(reply.value().status)};
  }
  const std::string& package = reply.value().body;
  // on_finish marks the end of the transfer, not success, since verification and installation can
  // still fail after it.
  if (on_finish) on_finish();

  if (auto verified = verify_minisign(key_, package, update.signature); !verified) {
    return {verified.error()};
  }
  auto kind = recognise_installer(package);
  if (!kind) return {kind.error()};

  // A non-empty test folder replaces the system's temporary folder. The non-throwing overload
  // turns a missing temporary folder into an error.
  std::filesystem::path dir = settings_.test.installer_dir;
  if (dir.empty()) {
    std::error_code error;
    dir = std::filesystem::temp_directory_path(error);
    if (error) return {"no temporary folder for the installer: " + error.message()};
  }
  auto file = write_installer(package, kind.value(), dir);
  if (!file) return {file.error()};

  // before_exit runs once the installer file exists, before the start is attempted, so it has
  // already run even when the start then fails.
  if (settings_.before_exit) settings_.before_exit();

  InstallerCommand command = passive_install_command(kind.value(), file.value());
  velmora::Status started = settings_.test.start_installer ? settings_.test.start_installer(command)
                                                           : start_installer(command);
  if (!started) {
    // The installer never ran, so its file is of no use to anyone.
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing, so the start error is still
    // returned.
    std::filesystem::remove(file.value(), ignored);
    return {started.error()};
  }
  // std::exit does not unwind the stack, so the caller's local objects are not destroyed.
  std::exit(0);
}

// The checks run in order (endpoints, public key, own version), and the first failure is returned.
// Settings are copied, so the builder can build again.
velmora::Result<Updater> UpdaterBuilder::build() const {
  if (settings_.endpoints.empty()) return velmora::Error{"no update endpoint is configured"};
  auto key = parse_minisign_public_key(settings_.pubkey);
  if (!key) return velmora::Error{key.error()};
  auto current = parse_semver(settings_.current_version);
  if (!current) return velmora::Error{"the application's version is " + current.error()};
  return Updater(settings_, timeout_, key.value(), std::move(current).value());
}

UpdaterBuilder updater_builder(UpdaterSettings settings) {
  return UpdaterBuilder(std::move(settings));
}

}  // namespace velmora
