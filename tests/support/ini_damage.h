// Damage that a disk or a hand does to a settings file, made from a seed:
// cuts, deleted lines, changed bytes, changed line ends. And the users the
// tests write into one.
#pragma once
#include <openssl/evp.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

namespace ini_damage {

struct Account {
  const char* name;
  const char* password;
  int level, time;
};
// An Administrator among them, as every real table has.
inline const Account kAccounts[] = {
    {"alice", "alice-secret", 4, 30}, {"bob", "bob-secret", 1, 0}, {"carol", "carol-pw", 2, 5}};

// The stored form the program gives, with few rounds so that hundreds of
// cases stay quick.
inline std::string QuickHash(const std::string& password, unsigned char saltByte) {
  unsigned char salt[16], out[32];
  for (unsigned char& c : salt) c = saltByte++;
  PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt, 16, 10, EVP_sha256(), 32, out);
  static const char* digits = "0123456789abcdef";
  std::string text = "pbkdf2-sha256$10$";
  for (unsigned char c : salt) text += std::string(1, digits[c >> 4]) + digits[c & 15];
  text += "$";
  for (unsigned char c : out) text += std::string(1, digits[c >> 4]) + digits[c & 15];
  return text;
}

inline std::vector<size_t> LineStarts(const std::string& text) {
  std::vector<size_t> starts{0};
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n' && i + 1 < text.size()) starts.push_back(i + 1);
  return starts;
}

// The name stands in the text as a word of its own.
inline bool NamedIn(const std::string& text, const std::string& name) {
  auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
    const bool before = at == 0 || !word(text[at - 1]);
    const bool after = at + name.size() >= text.size() || !word(text[at + name.size()]);
    if (before && after) return true;
  }
  return false;
}

// What can still be seen of users in a file's bytes: a line of one, or a
// number of them the program wrote.
inline bool ShowsUsers(const std::string& text) {
  if (text.find("U2_") != std::string::npos) return true;
  for (const char* count : {"users=", "Users="}) {
    const size_t at = text.find(count);
    if (at != std::string::npos && at + 6 < text.size() && text[at + 6] >= '1' && text[at + 6] <= '9') return true;
  }
  return false;
}

enum Damage { kNone, kCut, kCutAtLineEnd, kZeroBytes, kLineDeleted, kByteChanged, kLineEnds, kDamages };
inline const char* const kDamageNames[] = {"none",         "cut",          "cut at a line end", "0 bytes",
                                           "line deleted", "byte changed", "line ends changed"};

inline std::string Damaged(const std::string& text, Damage kind, std::mt19937& rng, std::string& what) {
  auto pick = [&rng](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  const std::vector<size_t> starts = LineStarts(text);
  switch (kind) {
    case kNone: what = "none"; return text;
    case kCut: {
      const size_t at = pick(text.size());
      what = "cut at byte " + std::to_string(at);
      return text.substr(0, at);
    }
    case kCutAtLineEnd: {
      const size_t line = pick(starts.size());
      what = "cut before line " + std::to_string(line + 1);
      return text.substr(0, starts[line]);
    }
    case kZeroBytes: what = "0 bytes"; return "";
    case kLineDeleted: {
      const size_t line = pick(starts.size());
      const size_t end = line + 1 < starts.size() ? starts[line + 1] : text.size();
      what = "line " + std::to_string(line + 1) + " deleted";
      return text.substr(0, starts[line]) + text.substr(end);
    }
    case kByteChanged: {
      const size_t at = pick(text.size());
      std::string out = text;
      char to;
      do {
        to = static_cast<char>(pick(256));
      } while (to == text[at]);
      out[at] = to;
      what = "byte " + std::to_string(at) + " changed to " + std::to_string(static_cast<unsigned char>(to));
      return out;
    }
    case kLineEnds: {
      static const char* const ends[] = {"\n", "\r", "\n\r", "\r\r\n"};
      const size_t which = pick(4);
      const bool all = pick(2) == 0;
      std::string out;
      size_t from = 0, changed = 0;
      const size_t only = pick(starts.size());
      for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", from)) {
        out += text.substr(from, at - from);
        out += all || changed == only ? ends[which] : "\r\n";
        ++changed;
        from = at + 2;
      }
      out += text.substr(from);
      what = std::string("line ends ") + (all ? "all" : "one") + " as " + std::to_string(which);
      return out;
    }
    default: return text;
  }
}

}  // namespace ini_damage
