// libcurl transfers: https only, certificates verified, body collected in memory.
#include "updater/https_get.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace velmora {
namespace {

// State of one request, handed to on_body through CURLOPT_WRITEDATA: the handle lets it read the
// status, and the options give it on_piece.
struct Transfer {
  CURL* curl = nullptr;
  const HttpsGetOptions* options = nullptr;
  std::string body;
  long refused_status = 0;  // set when a non-2xx answer stopped the body
};

// libcurl calls this for each received piece of the body. A status outside 200–299 is recorded,
// and CURL_WRITEFUNC_ERROR aborts the transfer, so an error answer's body is neither kept nor
// passed to on_piece.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::size_t bytes = size * count;
  long status = 0;
  curl_easy_getinfo(transfer->curl, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) {
    transfer->refused_status = status;
    return CURL_WRITEFUNC_ERROR;
  }
  transfer->body.append(data, bytes);
  if (transfer->options->on_piece) {
    curl_off_t announced = -1;
    curl_easy_getinfo(transfer->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    std::optional<std::uint64_t> total;
    // libcurl gives -1 while no length is announced; total then stays empty.
    if (announced >= 0) total = static_cast<std::uint64_t>(announced);
    transfer->options->on_piece(bytes, total);
  }
  return bytes;
}

void ensure_curl() {
  static std::once_flag once;
  // curl_global_init is not thread-safe, so it runs once per process.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

velmora::Result<HttpsReply> https_get(const std::string& url, const HttpsGetOptions& options) {
  ensure_curl();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return velmora::Error{"could not create an HTTP client"};

  Transfer transfer;
  transfer.curl = curl.get();
  transfer.options = &options;
  char error_text[CURL_ERROR_SIZE] = {};

  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  // Both the first request and every redirect target are limited to https.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 makes libcurl check that the certificate names the host.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
  if (options.timeout) {
    // Zero would mean "no limit" to libcurl.
    long ms =
        static_cast<long>(std::max<std::chrono::milliseconds::rep>(options.timeout->count(), 1));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, ms);
  }

  CURLcode code = curl_easy_perform(c);
  // Aborting the write makes curl_easy_perform fail, so a refused status is checked first and
  // returned as a reply with an empty body, not as an error.
  if (transfer.refused_status != 0) return HttpsReply{transfer.refused_status, {}};
  if (code != CURLE_OK) {
    std::string text = "request to " + url + " failed: ";
    text += error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
    return velmora::Error{text};
  }
  HttpsReply reply;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
  // A non-2xx answer with no body never reaches on_body, so the status is checked again here.
  if (reply.status >= 200 && reply.status <= 299) reply.body = std::move(transfer.body);
  return reply;
}

}  // namespace velmora
