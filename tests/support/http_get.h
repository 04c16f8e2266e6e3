// A plain synchronous GET on 127.0.0.1 for the tests that talk to the web
// server, in the test program or in the real program.
#pragma once
#include <curl/curl.h>

#include <string>

#include "base/files/fileutil.h"

struct Reply {
  long status = 0;
  std::string headers, body;
  bool ok = false;  // the transfer itself worked
  std::string Header(const std::string& name) const {
    const std::string lower = LowerCase(headers);
    const size_t p = lower.find("\n" + LowerCase(name) + ":");
    if (p == std::string::npos) return std::string();
    size_t b = p + name.size() + 2;
    while (b < headers.size() && headers[b] == ' ') ++b;
    const size_t e = headers.find_first_of("\r\n", b);
    return headers.substr(b, e - b);
  }
};

inline size_t CollectText(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// The target is sent as it is; with a source the client's end is bound to
// that loopback address.
inline Reply HttpGet(int port, const std::string& target, const std::string& user = "", const std::string& pass = "",
                     const std::string& extraHeader = "", const std::string& source = "") {
  Reply r;
  CURL* c = curl_easy_init();
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + target;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, CollectText);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.body);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, CollectText);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &r.headers);
  if (!user.empty()) {
    curl_easy_setopt(c, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    curl_easy_setopt(c, CURLOPT_USERNAME, user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, pass.c_str());
  }
  const std::string from = "host!" + source;
  if (!source.empty()) curl_easy_setopt(c, CURLOPT_INTERFACE, from.c_str());
  curl_slist* list = nullptr;
  // Several header lines are separated by "\n".
  for (size_t at = 0; at < extraHeader.size();) {
    size_t end = extraHeader.find('\n', at);
    if (end == std::string::npos) end = extraHeader.size();
    list = curl_slist_append(list, extraHeader.substr(at, end - at).c_str());
    at = end + 1;
  }
  if (list) curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
  r.ok = curl_easy_perform(c) == CURLE_OK;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
  curl_slist_free_all(list);
  curl_easy_cleanup(c);
  return r;
}
