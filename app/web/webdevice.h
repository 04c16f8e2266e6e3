// Device cookies: a browser that logs in to the web server gets a cookie
// naming the user it logged in as, signed with the key qel.ini keeps
// (base/users/devicekey.h). Presented again with that user's name, it marks the
// browser as one the user has used before, wherever it comes from now (see
// webguard.h). A cookie of another name, one not signed with the key, or
// one older than kWebDeviceDays counts for nothing.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr int64_t kWebDeviceDays = 400;            // as long as browsers keep a cookie
constexpr int64_t kWebDeviceRenewSeconds = 86400;  // an older one is given anew at a login

// The cookie's name for the server on port (servers on other ports of the
// same host keep their own).
std::string DeviceCookieName(int port);
// A new token for user, issued at nowSec (seconds of the wall clock).
std::string MakeDeviceToken(const std::string& user, int64_t nowSec, const std::string& key);
// The token's own id when it is valid for user at nowSec; empty otherwise.
// issuedSec: when it was issued.
std::string DeviceTokenId(const std::string& token, const std::string& user, int64_t nowSec, const std::string& key,
                          int64_t* issuedSec = nullptr);
// The values of the cookies called name in a Cookie header's text.
std::vector<std::string> CookieValues(const std::string& header, const std::string& name);
// The Set-Cookie value that gives token to the browser.
std::string DeviceSetCookie(const std::string& name, const std::string& token);
