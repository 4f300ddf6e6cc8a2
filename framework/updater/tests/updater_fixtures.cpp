// Shared pieces of the updater tests.
#include "updater_fixtures.h"

#include <sodium.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tls_test_server.h"

// mkdtemp replaces the trailing XXXXXX in place and creates the folder. That is why the pattern is
// a mutable string rather than a path.
TempDir::TempDir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "velmora-updater-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

// The error_code overload keeps a failed removal from throwing out of the destructor.
TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// A missing or unreadable file yields an empty string rather than an error.
std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void write_file(const std::filesystem::path& file, std::string_view content) {
  std::ofstream out(file, std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string base64(std::string_view bytes) {
  // sodium_base64_encoded_len counts a terminating NUL, so the buffer is one byte longer than the
  // encoded text.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
  return out;
}

std::string unbase64(std::string_view text) {
  // Decoded data is never longer than its Base64 text, so text.size() bytes always suffice. The
  // string is then cut to the decoded length.
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    throw std::runtime_error("not base64: " + std::string(text));
  }
  out.resize(length);
  return out;
}

void run(const std::string& command) {
  // Input, output and errors are discarded so the tools can neither prompt nor clutter test
  // output. Any non-zero status throws with the command line.
  if (std::system((command + " </dev/null >/dev/null 2>&1").c_str()) != 0) {
    throw std::runtime_error("command failed: " + command);
  }
}

void make_certificate(const std::filesystem::path& dir) {
  run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
      " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
      (dir / "key.pem").string() + "' -out '" + (dir / "cert.pem").string() + "'");
}

MinisignKeys make_minisign_keys(const std::filesystem::path& dir, const std::string& name) {
  MinisignKeys keys{dir / (name + ".pub"), dir / (name + ".key"), {}};
  // -W creates a key without a password, so later signing needs no prompt. -f overwrites key files
  // left from an earlier run.
  run("minisign -G -W -f -p '" + keys.public_file.string() + "' -s '" + keys.secret_file.string() +
      "'");
  // pubkey is the whole public-key file encoded, not just its key line, matching the field comment
  // in the header.
  keys.pubkey = base64(read_file(keys.public_file));
  return keys;
}

std::string minisign_signature(const MinisignKeys& keys, const std::filesystem::path& file,
                               bool legacy) {
  std::filesystem::path sig = file.string() + ".minisig";
  // The signature lands beside the signed file with ".minisig" appended. That file is read back
  // and encoded.
  run(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s '" + keys.secret_file.string() +
      "' -x '" + sig.string() + "' -m '" + file.string() + "'");
  return base64(read_file(sig));
}

std::string msi_package(std::string_view payload) {
  // The length is given explicitly because the prefix is raw bytes. The updater tests show that a
  // prefix missing its last byte is refused as an installer.
  return std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(payload);
}

std::string exe_package(std::string_view payload) {
  return "MZ" + std::string(payload);
}

// The certificate must exist before the server is built, because the server's constructor loads
// cert.pem and key.pem and throws otherwise.
UpdateTestBed::UpdateTestBed() {
  make_certificate(dir.path());
  keys = make_minisign_keys(dir.path(), "good");
  other_keys = make_minisign_keys(dir.path(), "other");
  server = new TlsTestServer(dir.path() / "cert.pem", dir.path() / "key.pem");
}

// The server is deleted in the body, so its threads are joined before the dir member's destructor
// removes the folder holding the certificate.
UpdateTestBed::~UpdateTestBed() {
  delete server;
}

std::string UpdateTestBed::publish(const std::string& name, std::string_view package,
                                   const MinisignKeys& signer, bool legacy) {
  std::filesystem::path file = dir.path() / name;
  write_file(file, package);
  // Signing reads the copy just written to the folder, so the signature covers exactly the bytes
  // served under /packages/NAME.
  server->set_reply("/packages/" + name, TestReply{200, std::string(package), {}, {}});
  return minisign_signature(signer, file, legacy);
}

std::string UpdateTestBed::offer(const std::string& version, const std::string& url,
                                 const std::string& signature) {
  // The JSON is built by concatenation without escaping, so the arguments must contain no quotes
  // or backslashes. notes is always "x".
  return "{\"version\": \"" + version + "\", \"notes\": \"x\", \"url\": \"" + url +
         "\", \"signature\": \"" + signature + "\"}";
}
