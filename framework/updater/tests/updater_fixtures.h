// Shared pieces of the updater tests: temporary folders, a certificate for 127.0.0.1, minisign
// key pairs and signatures made with the minisign command, Base64.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// A fresh folder under the system's temporary folder, removed with its contents at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& file);
void write_file(const std::filesystem::path& file, std::string_view content);
std::string base64(std::string_view bytes);
std::string unbase64(std::string_view text);

// Runs a shell command line, throwing when it fails.
void run(const std::string& command);

// A self-signed certificate for IP 127.0.0.1: dir/cert.pem and dir/key.pem.
void make_certificate(const std::filesystem::path& dir);

struct MinisignKeys {
  std::filesystem::path public_file;
  std::filesystem::path secret_file;
  std::string pubkey;  // Base64 of the public-key file, as the configuration holds it
};

MinisignKeys make_minisign_keys(const std::filesystem::path& dir, const std::string& name);

// Base64 of the .minisig file for `file`; `legacy` signs the message itself instead of its hash.
std::string minisign_signature(const MinisignKeys& keys, const std::filesystem::path& file,
                               bool legacy = false);

// Bytes that the updater recognises as installers, followed by some payload.
std::string msi_package(std::string_view payload);
std::string exe_package(std::string_view payload);

class TlsTestServer;

// A local update server with its certificate and two signing key pairs.
struct UpdateTestBed {
  UpdateTestBed();
  ~UpdateTestBed();

  std::filesystem::path ca_file() const { return dir.path() / "cert.pem"; }
  // Serves `package` under /packages/NAME and returns the Base64 of its signature by `signer`.
  std::string publish(const std::string& name, std::string_view package, const MinisignKeys& signer,
                      bool legacy = false);
  // The endpoint's answer offering `version` at `url`.
  static std::string offer(const std::string& version, const std::string& url,
                           const std::string& signature);

  TempDir dir;
  MinisignKeys keys;
  MinisignKeys other_keys;
  TlsTestServer* server = nullptr;
};
