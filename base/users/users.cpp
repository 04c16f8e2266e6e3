/*
 * Holds the user table, the logged-on user with rights and time-out, the password forms, and the
 * rules behind the login window. Slots 0 and 1 are the default admin and viewer; real users follow
 * from kFirstRealUser without gaps, which the loops that stop at the first empty name depend on
 * and SortUsers restores. LoginNamedUser checks a password with VerifyPassword, switches users
 * through LogOnUser and saves the settings. Activity has to reach NoteUserActivity and the clock
 * CheckUserTimeout for the time-out to work.
 */
#include "base/users/users.h"
#include "base/config/config.h"
#include "base/text/datetime.h"
#include "base/files/db.h"
#include "base/files/fileutil.h"
#include "base/text/hex.h"
#include "base/system/logs.h"
#include "base/dialogs/msgbox.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

// An empty name marks a free slot. Indexes are good only until the next SortUsers, which may move
// entries.
USER UserTable[kMaxUsers];
const char* const PrivilegeNames[kPrivLevels] = {"Basic Viewer", "Advanced Viewer", "Controller", "Configurer",
                                                 "Administrator"};
// Indexed by PrivIndex. Each level holds the bits of those below it plus one of its own: a
// Configurer has 7, which is 4 + 2 + 1.
const int RightsMask[kPrivLevels] = {0, 1, 3, 7, 15};
std::string LastUser;

namespace {

// Guards the copy of the name below, so CurrentUserName can answer without reading UserTable.
std::mutex g_nameLock;
std::string g_name = "Default Admin";

int g_current = 0;
double g_deadline = 0;  // StandardTime of the time-out; 0 for a default user

// Every stored scramble depends on this key: it never changes.
constexpr char kScrambleKey[5] = {'q', 'E', 'l', '#', '7'};
constexpr const char* kHashTag = "pbkdf2-sha256";
// The salted hash of an old scramble, made without the password: the
// scramble of what is typed is hashed and compared.
constexpr const char* kWrappedTag = "pbkdf2-sha256-scramble";
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;

int ClampInt(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The result indexes PrivilegeNames and RightsMask, so a level out of range is clamped first.
int CurrentLevel() { return ClampInt(UserTable[g_current].PrivIndex, 0, kPrivLevels - 1); }

std::string ToHex(const unsigned char* data, size_t n) { return HexText(data, static_cast<int>(n), HexCase::Lower); }

bool FromHex(const std::string& text, std::string& out) {
  const std::optional<std::string> bytes = HexBytes(text);
  if (!bytes) return false;
  out = *bytes;
  return true;
}

// The buffer behind out must have room for kHashBytes. False means the derivation failed and out
// must not be used.
bool Pbkdf2(const std::string& password, const std::string& salt, int iterations, unsigned char* out) {
  return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                           reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                           iterations, EVP_sha256(), kHashBytes, out) == 1;
}

bool SameBytes(const std::string& a, const std::string& b) {
  // CRYPTO_memcmp takes one length for both sides, so the sizes must match first. Its running time
  // doesn't depend on where the bytes differ.
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Splits "tag$iterations$salt$hash".
bool ParseHashed(const std::string& stored, int& iterations, std::string& salt, std::string& hash,
                 const char* tag = kHashTag) {
  // The '$' belongs to the prefix: without it the plain tag would also match texts with the longer
  // scramble tag.
  const std::string prefix = std::string(tag) + "$";
  if (stored.compare(0, prefix.size(), prefix) != 0) return false;
  const size_t a = prefix.size();
  const size_t b = stored.find('$', a);
  if (b == std::string::npos) return false;
  const size_t c = stored.find('$', b + 1);
  if (c == std::string::npos) return false;
  const std::string count = stored.substr(a, b - a);
  // At most nine digits, so atoi stays within an int: 999999999 is below 2147483647.
  if (count.empty() || count.size() > 9 || count.find_first_not_of("0123456789") != std::string::npos) return false;
  iterations = std::atoi(count.c_str());
  if (iterations < 1) return false;
  // The salt may have any length but zero, while the hash must be exactly what Pbkdf2 produces.
  // The outputs may be partly filled when this fails.
  return FromHex(stored.substr(b + 1, c - b - 1), salt) && !salt.empty() && FromHex(stored.substr(c + 1), hash) &&
         hash.size() == kHashBytes;
}

void UsersChanged() {
  if (const auto& changed = LoginWindow().usersChanged) changed();
}

void WriteSettings() { LoadSaveIni(Direction::Save); }

bool OtherAdministrator(int except) {
  // Pass the user about to be demoted or deleted as the exception; false then means the table
  // would be left without an administrator.
  for (int i = kFirstRealUser; i < kMaxUsers && !UserTable[i].name.empty(); ++i)
    if (i != except && UserTable[i].PrivIndex == kPrivAdministrator) return true;
  return false;
}

// A real user may not take a default user's name: the log could not tell them apart.
bool IsDefaultUserName(const std::string& name) { return name == UserTable[0].name || name == UserTable[1].name; }

void EmptyEntry(USER& u) {
  u.name.clear();
  u.pass.clear();
  u.PrivIndex = 0;
  u.time = 0;
}

}  // namespace

std::string CurrentUserName() {
  std::lock_guard<std::mutex> lock(g_nameLock);
  return g_name;
}

void SetCurrentUserName(const std::string& name) {
  std::lock_guard<std::mutex> lock(g_nameLock);
  g_name = name;
}

// ---- table and logged-on user ----

void ResetUsers() {
  for (USER& u : UserTable) EmptyEntry(u);
  UserTable[0].name = "Default Admin";
  UserTable[0].PrivIndex = kPrivAdministrator;
  UserTable[1].name = "Default Viewer";
  UserTable[1].PrivIndex = 0;
  // With no real users the Default Admin is logged on and holds all rights. InstallUsers changes
  // to the viewer once it has installed real ones.
  LogOnUser(0);
}

void LogOnUser(int index) {
  // Ignores an index outside the table, such as the -1 of a failed name search. No password is
  // checked here; that is up to the caller.
  if (index < 0 || index >= kMaxUsers) return;
  g_current = index;
  SetCurrentUserName(UserTable[index].name);
  // Must follow the change of g_current, because the deadline is worked out from the new user's
  // own time.
  NoteUserActivity();
  // The first log-on comes before the program folder is known: no log yet.
  if (!AppPaths.ProgramFolder.empty()) LogSystem("User " + UserTable[index].name + " Logged In");
}

void LogOffUser() {
  if (IsDefaultUser()) return;
  LogSystem("User " + UserTable[g_current].name + " Logged Off");
  // Logging off means falling back to the Default Viewer, so some entry is always current.
  LogOnUser(1);
}

int CurrentUserIndex() { return g_current; }

bool IsDefaultUser() { return g_current < kFirstRealUser; }

int CountRealUsers() {
  int n = 0;
  for (int i = kFirstRealUser; i < kMaxUsers; ++i)
    if (!UserTable[i].name.empty()) ++n;
  return n;
}

namespace {

// The rights a remote action is held to; -1 while none runs. Per thread:
// the actions run on the main thread, commands elsewhere are not theirs.
thread_local int t_remoteMask = -1;

}  // namespace

RemoteActionScope::RemoteActionScope(int rightsMask) : previous_(t_remoteMask) {
  // A nested scope can narrow the rights but not widen them: 3 outside and 6 inside leave 2.
  t_remoteMask = previous_ < 0 ? rightsMask : (previous_ & rightsMask);
}

// Restores the outer scope's mask, so scopes must end in the reverse of the order they began.
RemoteActionScope::~RemoteActionScope() { t_remoteMask = previous_; }

void NoteUserActivity() {
  // A remote action doesn't count as activity of the person logged on, and leaves the deadline
  // alone.
  if (t_remoteMask >= 0) return;
  if (IsDefaultUser()) {
    g_deadline = 0;
    return;
  }
  // The time is in minutes and a day has 1440, so 30 minutes add about 0.0208. Standard time keeps
  // a daylight saving change from moving the deadline by an hour.
  g_deadline = StandardTime() + UserTable[g_current].time / 1440.0;
}

void CheckUserTimeout() {
  // The first test skips the 0 that stands for no time-out; real deadlines are day numbers far
  // above 1.
  if (g_deadline > 1.0 && StandardTime() > g_deadline) {
    LogSystem("User " + UserTable[g_current].name + " Timed Out");
    LogOnUser(1);
  }
}

std::string UserStatusText() {
  const USER& u = UserTable[g_current];
  std::string text = "user: " + u.name + " (" + PrivilegeNames[CurrentLevel()] + ") ";
  if (!IsDefaultUser()) {
    double left = g_deadline - StandardTime();
    // The deadline may have passed without CheckUserTimeout having run yet; the text then shows
    // zero, not a negative time.
    if (left < 0) left = 0;
    // Days become whole seconds: 0.0208333 gives 1800, shown as "0:30:00".
    const long long seconds = std::llround(left * 86400.0);
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    text += buffer;
  }
  return text;
}

bool RequirePrivilege(int mask, bool silent) {
  // Outside a remote action ~0 leaves the level's rights as they are; inside one both the level
  // and the action must hold a right.
  const int r = RightsMask[CurrentLevel()] & (t_remoteMask < 0 ? ~0 : t_remoteMask);
  // Every bit of the mask must be held, and a mask of 0 always passes.
  if ((mask & r) == mask) return true;
  if (silent) return false;
  const char* level;
  // Tested from the highest right down, so the message names the highest one missing: mask 6 with
  // rights 1 asks for Configurer.
  if ((mask & 8) && !(r & 8)) level = "Administrator";
  else if ((mask & 4) && !(r & 4)) level = "Configurer";
  else if ((mask & 2) && !(r & 2)) level = "Controller";
  else level = "Advanced Viewer";
  LogAndShowMessage(std::string(level) + " privileges\nrequired for that operation", kMbStyleOk);
  return false;
}

void SortUsers() {
  // Close the gaps first, keeping order, then an exchange sort over neighbours.
  int current = g_current;
  // The next slot to fill; after the first loop it is the end of the used entries.
  int out = kFirstRealUser;
  for (int i = kFirstRealUser; i < kMaxUsers; ++i) {
    if (UserTable[i].name.empty()) continue;
    if (i != out) {
      UserTable[out] = UserTable[i];
      // The source is emptied after the copy, or the user would be in the table twice.
      EmptyEntry(UserTable[i]);
      // The logged-on user is followed through each move, so that the session stays with the
      // person and not with the slot.
      if (current == i) current = out;
    }
    ++out;
  }
  bool swapped = true;
  while (swapped) {
    swapped = false;
    for (int i = kFirstRealUser; i + 1 < out; ++i) {
      // Names compare byte by byte, so capitals come before small letters. The strict comparison
      // leaves equal names in place, which lets the loop end.
      if (UserTable[i + 1].name.compare(UserTable[i].name) < 0) {
        std::swap(UserTable[i], UserTable[i + 1]);
        if (current == i) current = i + 1;
        else if (current == i + 1) current = i;
        swapped = true;
      }
    }
  }
  g_current = current;
  UsersChanged();
}

// Fills a separate list and leaves UserTable alone, so the entries can be examined before
// InstallUsers puts them in force.
std::vector<USER> ReadUsers(Db& db) {
  std::vector<USER> users;
  if (!db.SelectSection("Users")) return users;
  for (int i = kFirstRealUser; i < kMaxUsers; ++i) {
    db.SetKeyPrefixN("U", i);
    USER u;
    u.name = db.GetString("name");
    // The list ends at the first number without a name; later entries are not read.
    if (u.name.empty()) break;
    u.pass = db.GetString("pass");
    // A level or time edited out of range in the file is pulled back to 0..4 or 0..1440 minutes.
    u.PrivIndex = ClampInt(db.GetInt("PrivIndex", 0), 0, kPrivLevels - 1);
    u.time = ClampInt(db.GetInt("time", 0), 0, 1440);
    users.push_back(std::move(u));
  }
  // The prefix would otherwise stay in front of the keys read after this section.
  db.SetKeyPrefix("");
  return users;
}

void InstallUsers(const std::vector<USER>& users) {
  ResetUsers();
  // Entries beyond the table's size are dropped.
  for (size_t i = 0; i < users.size() && kFirstRealUser + i < kMaxUsers; ++i) UserTable[kFirstRealUser + i] = users[i];
  SortUsers();
  // With real users present nobody keeps the Default Admin's rights: the viewer takes over and the
  // login window is asked to open.
  if (CountRealUsers() > 0) {
    LogOnUser(1);
    OpenLoginWindow();
  }
}

std::vector<USER> RealUsers() {
  std::vector<USER> users;
  for (int i = kFirstRealUser; i < kMaxUsers && !UserTable[i].name.empty(); ++i) users.push_back(UserTable[i]);
  return users;
}

std::string UsersDigest(const std::vector<USER>& users) {
  // Each value with its length before it, so that no two tables give the same text.
  std::string text;
  for (const USER& u : users) {
    text += std::to_string(u.name.size()) + ":" + u.name + std::to_string(u.pass.size()) + ":" + u.pass;
    // The same limits as in ReadUsers, so a value out of range and its clamped form give one
    // digest.
    text += std::to_string(ClampInt(u.PrivIndex, 0, kPrivLevels - 1)) + "," +
            std::to_string(ClampInt(u.time, 0, 1440)) + ";";
  }
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  // A failed digest gives an empty text, which must not be taken as a match between two tables.
  if (!EVP_Digest(text.data(), text.size(), out, &n, EVP_sha256(), nullptr)) return "";
  return ToHex(out, n);
}

void LoadSaveUsers(Direction direction, Db& db) {
  if (direction == Direction::Load) {
    InstallUsers(ReadUsers(db));
    return;
  }
  db.SelectSection("Users");
  for (int i = kFirstRealUser; i < kMaxUsers; ++i) {
    const USER& u = UserTable[i];
    // Relies on the table having no gaps; a user after an empty slot would not be written.
    if (u.name.empty()) break;
    db.SetKeyPrefixN("U", i);
    db.PutString("name", u.name);
    db.PutString("pass", u.pass);
    db.PutInt("PrivIndex", u.PrivIndex);
    db.PutInt("time", u.time);
  }
  db.SetKeyPrefix("");
}

// ---- password forms ----

std::string ScramblePassword(const std::string& password) {
  std::string out;
  out.reserve(password.size());
  for (size_t i = 0; i < password.size(); ++i) {
    // The stored form works on signed bytes.
    int32_t a = static_cast<signed char>(password[i]);          // NOLINT(bugprone-signed-char-misuse)
    int32_t b = static_cast<signed char>(kScrambleKey[i % 5]);  // NOLINT(bugprone-signed-char-misuse)
    // The character at index i goes through i + 1 rounds, so the same character can give different
    // letters at different places.
    for (size_t round = 0; round <= i; ++round) {
      const int32_t t = a * (a + 1) - b * b;
      b = b * (2 * a + 1);
      // Kept below 26 so that 'A' + a is a capital letter, the mark IsOldScramble looks for. With
      // b below 255 the next round's products stay well inside int32_t.
      a = std::abs(t) % 26;
      b = std::abs(b) % 255;
    }
    out += static_cast<char>('A' + a);
  }
  return out;
}

// Returned by reference so that the count can be set. It affects new hashes only, since each
// stored text carries its own count.
int& PasswordHashRounds() {
  static int rounds = kPasswordIterations;
  return rounds;
}

namespace {

std::string SaltedHash(const std::string& text, const char* tag) {
  // A count of zero or less falls back to the standard one.
  const int rounds = PasswordHashRounds() > 0 ? PasswordHashRounds() : kPasswordIterations;
  unsigned char salt[kSaltBytes];
  // Without random bytes no hash is made; the empty result tells callers to keep what they have or
  // give up.
  if (RAND_bytes(salt, kSaltBytes) != 1) return "";
  unsigned char hash[kHashBytes];
  const std::string saltText(reinterpret_cast<const char*>(salt), kSaltBytes);
  if (!Pbkdf2(text, saltText, rounds, hash)) return "";
  return std::string(tag) + "$" + std::to_string(rounds) + "$" + ToHex(salt, kSaltBytes) + "$" +
         ToHex(hash, kHashBytes);
}

// The old form holds capital letters only.
bool IsOldScramble(const std::string& stored) {
  // The hashed forms contain small letters and '$', so they can't be taken for this one.
  return !stored.empty() && stored.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos;
}

bool HashMatches(const std::string& typed, const std::string& salt, int iterations, const std::string& hash) {
  unsigned char got[kHashBytes];
  if (!Pbkdf2(typed, salt, iterations, got)) return false;
  return SameBytes(std::string(reinterpret_cast<const char*>(got), kHashBytes), hash);
}

}  // namespace

std::string HashPassword(const std::string& password) { return SaltedHash(password, kHashTag); }

std::string WrapOldScramble(const std::string& stored) {
  if (!IsOldScramble(stored)) return stored;
  const std::string wrapped = SaltedHash(stored, kWrappedTag);
  // When hashing fails the old form is kept, so the user can still log in.
  return wrapped.empty() ? stored : wrapped;
}

int WrapOldScrambles() {
  int wrapped = 0;
  for (int i = kFirstRealUser; i < kMaxUsers && !UserTable[i].name.empty(); ++i) {
    if (!IsOldScramble(UserTable[i].pass)) continue;
    UserTable[i].pass = WrapOldScramble(UserTable[i].pass);
    // Counts only entries whose form really changed; one whose hashing failed is still an old
    // scramble.
    wrapped += IsOldScramble(UserTable[i].pass) ? 0 : 1;
  }
  return wrapped;
}

bool IsHashedPassword(const std::string& stored) {
  int iterations = 0;
  std::string salt, hash;
  // A wrapped scramble answers false because its tag differs, so the next login replaces it with a
  // plain hash of the password.
  return ParseHashed(stored, iterations, salt, hash);
}

bool VerifyPassword(const std::string& typed, const std::string& stored) {
  // No user is ever given an empty password (the window asks for five
  // characters), so an empty one is a line lost: it lets no one in.
  if (stored.empty()) return false;
  int iterations = 0;
  std::string salt, hash;
  // The tagged forms are tried first. For a wrapped entry the typed text is scrambled before
  // hashing, since the scramble was what got hashed.
  if (ParseHashed(stored, iterations, salt, hash)) return HashMatches(typed, salt, iterations, hash);
  if (ParseHashed(stored, iterations, salt, hash, kWrappedTag))
    return HashMatches(ScramblePassword(typed), salt, iterations, hash);
  // A stored text in none of the known forms lets no one in.
  if (!IsOldScramble(stored)) return false;
  return SameBytes(ScramblePassword(typed), stored);
}

// ---- login window rules ----

int FindNamedUser(const std::string& text) {
  // Shorter texts are never looked up, in line with the length ApplyUserChange asks of a new name.
  // The match is exact, capitals included.
  if (text.size() < 3) return -1;
  for (int i = kFirstRealUser; i < kMaxUsers && !UserTable[i].name.empty(); ++i)
    if (UserTable[i].name == text) return i;
  return -1;
}

LoginButtons LoginButtonStates(const std::string& userText, const std::string& passText) {
  LoginButtons b;
  b.logoff = !IsDefaultUser();
  if (userText.size() < 3) return b;
  const int user = FindNamedUser(userText);
  if (user >= 0) {
    // A known name is enough to offer the login; removing or changing the user also takes the
    // right password. Each call may run the full hash, so its cost follows the stored round count.
    b.login = true;
    if (VerifyPassword(passText, UserTable[user].pass)) b.remove = b.modify = b.apply = true;
  } else if (passText.size() >= 5 && !IsDefaultUserName(userText)) {
    // An unknown name with a password of five or more characters is offered as a new user.
    b.adding = b.modify = b.apply = true;
  }
  return b;
}

LoginResult LoginNamedUser(const std::string& userText, const std::string& passText) {
  const int user = FindNamedUser(userText);
  if (user < 0) return kLoginNoUser;
  // The user already logged on gets this answer before any password check, and the time-out isn't
  // restarted.
  if (user == g_current) return kLoginAlready;
  if (!VerifyPassword(passText, UserTable[user].pass)) {
    LogAndShowMessage("Login attempt as " + UserTable[user].name + " failed", kMbStyleOk);
    return kLoginFailed;
  }
  // The typed password is at hand only now, so this is the moment to replace an older form. If
  // hashing fails the old one stays and the login still goes ahead.
  const bool upgrade = !IsHashedPassword(UserTable[user].pass);
  if (upgrade) {
    const std::string hashed = HashPassword(passText);
    if (!hashed.empty()) UserTable[user].pass = hashed;
  }
  LogOnUser(user);
  LastUser = UserTable[user].name;
  // LastUser and an upgraded password reach the file at once.
  WriteSettings();
  return kLoginDone;
}

bool AllowPrivilegeChoice(int level) {
  // A remote action's choice is held to its own rights as well.
  const int held = level >= 0 && level < kPrivLevels ? RightsMask[level] : ~0;
  // The level must not exceed the current user's, and its rights must also fit a running remote
  // action. A level outside the table asks for all bits, which no user has.
  if (level <= CurrentLevel() && RequirePrivilege(held, true)) return true;
  ShowMessageBox("Cannot select privileges greater\nthan the current logged in user", kMbStyleOk);
  return false;
}

// Edits the user if the name is known and adds one otherwise. All checks and the hashing come
// before the first change to the table, so a refusal leaves it as it was.
bool ApplyUserChange(const std::string& userText, const std::string& passText, const std::string& newPass,
                     const std::string& repeat, int level, int timeoutMinutes) {
  if (level < 0 || level >= kPrivLevels) return false;
  timeoutMinutes = ClampInt(timeoutMinutes, 0, 1440);
  const int user = FindNamedUser(userText);
  if (user >= 0) {
    // Only whoever knows the user's password may change him, and nobody
    // raises a level above his own.
    if (!VerifyPassword(passText, UserTable[user].pass)) return false;
    // An unchanged level isn't checked, so users can change their own password or time without
    // further rights.
    if (level != UserTable[user].PrivIndex && !AllowPrivilegeChoice(level)) return false;
    // Any result below administrator needs another administrator in the table.
    if (level != kPrivAdministrator && !OtherAdministrator(user)) {
      ShowMessageBox("Sorry, must have at least\none fully privileged user", kMbStyleOk);
      return false;
    }
    std::string stored = UserTable[user].pass;
    // A new password equal to the current one means it isn't being changed, so length and repeat
    // aren't checked.
    if (newPass != passText) {
      if (newPass.size() < 5) {
        ShowMessageBox("New password\nis too short", kMbStyleOk);
        return false;
      }
      if (newPass != repeat) {
        ShowMessageBox("The new password\nmust match Repeat", kMbStyleOk);
        return false;
      }
    }
    // An older form is replaced even when the password stays the same.
    if (newPass != passText || !IsHashedPassword(stored)) stored = HashPassword(newPass);
    if (stored.empty()) return false;
    UserTable[user].pass = stored;
    UserTable[user].PrivIndex = level;
    UserTable[user].time = timeoutMinutes;
    WriteSettings();
    LogSystem("User " + UserTable[user].name + " Edited");
    return true;
  }

  if (userText.size() < 3 || userText.size() > kUserNameLimit || IsDefaultUserName(userText)) return false;
  if (!AllowPrivilegeChoice(level)) return false;
  if (newPass.size() < 5) {
    ShowMessageBox("The password\nis too short", kMbStyleOk);
    return false;
  }
  if (newPass != repeat) {
    ShowMessageBox("The new password\nmust match Repeat", kMbStyleOk);
    return false;
  }
  int slot = -1;
  for (int i = kFirstRealUser; i < kMaxUsers; ++i) {
    if (UserTable[i].name.empty()) {
      slot = i;
      break;
    }
  }
  if (slot < 0) {
    ShowMessageBox("Too many users", kMbStyleOk);
    return false;
  }
  // Counted before the new entry is filled, or the first user would not be seen as the first.
  const bool first = CountRealUsers() == 0;
  if (first && level != kPrivAdministrator) {
    ShowMessageBox("First user MUST be\nan Administrator", kMbStyleOk);
    return false;
  }
  const std::string stored = HashPassword(newPass);
  // Returning here leaves the slot free, because nothing has been written to it yet.
  if (stored.empty()) return false;
  USER& u = UserTable[slot];
  u.name = userText;
  u.pass = stored;
  u.PrivIndex = level;
  u.time = timeoutMinutes;
  // From here on slot and u may refer to another user, so the line below searches by name again.
  SortUsers();
  // The first user takes over at once from the default user.
  if (first) LogOnUser(FindNamedUser(userText));
  WriteSettings();
  LogSystem("User " + userText + " Added");
  return true;
}

bool DeleteNamedUser(const std::string& userText, const std::string& passText) {
  const int user = FindNamedUser(userText);
  if (user < 0 || !VerifyPassword(passText, UserTable[user].pass)) return false;
  // Another administrator must remain, whatever the level of the user being deleted.
  if (!OtherAdministrator(user)) {
    ShowMessageBox("Sorry, you cannot delete\nthe last Adminstrator", kMbStyleOk);
    return false;
  }
  // Copied because the entry is emptied further down.
  const std::string name = UserTable[user].name;
  LogSystem("User " + name + " Deleted");
  // The session moves to the viewer while the entry is still filled, so g_current never points at
  // an emptied slot.
  if (user == g_current) LogOnUser(1);
  EmptyEntry(UserTable[user]);
  // Closes the gap, without which the users after it would be missed by searches and by saving.
  SortUsers();
  WriteSettings();
  return true;
}

LoginWindowHooks& LoginWindow() {
  // Made on the first call and kept for the whole run, so hooks can be set whatever the order of
  // start-up.
  static LoginWindowHooks hooks;
  return hooks;
}

void OpenLoginWindow() {
  // Without a hook set, as in a program with no window, this does nothing.
  if (const auto& open = LoginWindow().open) open();
}
