// Small byte helpers shared by every layer: whole writes to a descriptor and
// percent-encoding for URLs.
#pragma once
#include <cstddef>
#include <string>

// Writes all n bytes (retrying after signals); false on any failure.
bool WriteAllFd(int fd, const void* data, size_t n);

// Every byte but the unreserved ones (letters, digits, "-._~") and those
// listed in keep becomes %XX (upper-case hex).
std::string PercentEncode(const std::string& text, const char* keep = "");
