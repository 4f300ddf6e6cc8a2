// Installer recognition, command lines and the installer file.
#include "updater/installer.h"

#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace velmora {
namespace {

// OLE compound file, the container of MSI packages.
constexpr std::string_view kMsiMagic = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
// The DOS header that Windows executables start with.
constexpr std::string_view kExeMagic = "MZ";

// Returns 2 × bytes hex digits, so 8 bytes give 16. sodium_bin2hex writes a terminating NUL, hence
// the extra byte that pop_back drops. sodium_init must have run first.
std::string random_hex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  randombytes_buf(raw.data(), raw.size());
  std::string hex(bytes * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(raw.data()),
                 raw.size());
  hex.pop_back();
  return hex;
}

}  // namespace

velmora::Result<InstallerKind> recognise_installer(std::string_view package) {
  if (package.starts_with(kMsiMagic)) return InstallerKind::Msi;
  if (package.starts_with(kExeMagic)) return InstallerKind::Exe;
  return velmora::Error{"not a recognised installer"};
}

InstallerCommand passive_install_command(InstallerKind kind, const std::filesystem::path& file) {
  if (kind == InstallerKind::Msi) return {"msiexec", {"/i", file.string(), "/passive"}};
  return {file.string(), {"/passive"}};
}

std::string command_line(const InstallerCommand& command) {
  // A part with a blank is wrapped in double quotes as it stands, e.g. C:\Program Files\a.exe
  // becomes "C:\Program Files\a.exe".
  auto quoted = [](const std::string& part) {
    return part.find(' ') == std::string::npos ? part : "\"" + part + "\"";
  };
  std::string line = quoted(command.program);
  for (const std::string& argument : command.arguments) line += " " + quoted(argument);
  return line;
}

velmora::Result<std::filesystem::path> write_installer(std::string_view package, InstallerKind kind,
                                                       const std::filesystem::path& dir) {
  if (sodium_init() < 0) return velmora::Error{"libsodium could not be initialised"};
  std::filesystem::path file =
      dir / ("velmora-update-" + random_hex(8) + (kind == InstallerKind::Msi ? ".msi" : ".exe"));
  // Removes whatever was written, so a failure leaves no partial installer; a removal error is
  // ignored.
  auto failed = [&](int error) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    return velmora::Error{"could not write the installer " + file.string() + ": " +
                          std::strerror(error)};
  };
  std::FILE* out = std::fopen(file.string().c_str(), "wb");
  if (out == nullptr) return failed(errno);
  bool written = std::fwrite(package.data(), 1, package.size(), out) == package.size();
  // errno is saved before fclose, which may change it.
  int error = errno;
  // A close failure replaces the error only when the write itself succeeded, so the first error is
  // the one reported.
  if (std::fclose(out) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) return failed(error);
  return file;
}

}  // namespace velmora
