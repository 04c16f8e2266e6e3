// Users, rights and log-on.
//
// The program keeps its own users in qel.ini [Users]: entry 0 "Default
// Admin", entry 1 "Default Viewer", entries 2..49 the real users sorted by
// name without gaps. Passwords are kept as salted PBKDF2-SHA256 hashes; an
// entry still holding the old one-way scramble is wrapped in such a hash when
// the file is read, and rewritten in the plain form at its first login.
//
// The table and the login rules belong to the main thread; the logged-on
// user's name is also read by the log from any thread.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "base/files/direction.h"

class Db;

// The logged-on user's name, read by the log from any thread.
std::string CurrentUserName();
void SetCurrentUserName(const std::string& name);

struct USER {
  std::string name;   // at most 16 characters
  std::string pass;   // stored password form; empty for no password
  int PrivIndex = 0;  // 0..4
  int time = 0;       // inactivity time-out in minutes, 0..1440
};

constexpr int kMaxUsers = 50;
constexpr int kFirstRealUser = 2;
constexpr int kUserNameLimit = 16;
constexpr int kPrivLevels = 5;
constexpr int kPrivAdministrator = 4;

extern USER UserTable[kMaxUsers];
extern const char* const PrivilegeNames[kPrivLevels];  // "Basic Viewer" .. "Administrator"
extern const int RightsMask[kPrivLevels];              // 0, 1, 3, 7, 15
// The name of the user who logged on last through the login window.
extern std::string LastUser;

// The two default users, logged on as "Default Admin".
void ResetUsers();
void LogOnUser(int index);
// Nothing while a default user is logged on; otherwise back to "Default Viewer".
void LogOffUser();
int CurrentUserIndex();
bool IsDefaultUser();
int CountRealUsers();
// Once a second: logs the user off after the inactivity time-out.
void CheckUserTimeout();
// Mouse movement anywhere in the program; nothing while a remote action
// runs (a click from afar does not keep the desk user logged on).
void NoteUserActivity();
// While one lives (on the main thread), commands act with the lower of the
// logged-on user's rights and the given mask: a click sent from a browser
// acts with its own user's rights where they are lower than the desk's.
class RemoteActionScope {
 public:
  explicit RemoteActionScope(int rightsMask);
  ~RemoteActionScope();
  RemoteActionScope(const RemoteActionScope&) = delete;
  RemoteActionScope& operator=(const RemoteActionScope&) = delete;

 private:
  int previous_;
};
// "user: %s (%s) " and, for a real user, the time left before the time-out.
std::string UserStatusText();
// True when the logged-on user holds the rights mask; otherwise shows the
// refusal (unless silent) and gives false.
bool RequirePrivilege(int mask, bool silent = false);
// Sorts entries 2..49 by name (byte order) and closes gaps; the logged-on
// user follows his entry.
void SortUsers();
// The [Users] section of qel.ini.
void LoadSaveUsers(Direction direction, Db& db);
// The real users of a [Users] section in file order (levels and time-outs
// clamped), the table left alone; none when the section is missing.
std::vector<USER> ReadUsers(Db& db);
// The table becomes the default users and these (sorted); with real users
// "Default Viewer" is logged on and the login window opens.
void InstallUsers(const std::vector<USER>& users);
// Entries 2.. up to the first empty name.
std::vector<USER> RealUsers();
// SHA-256 (hex) of the users' values in order: the same users give the same
// digest, whatever lines or line ends held them.
std::string UsersDigest(const std::vector<USER>& users);

// Password forms. ScramblePassword is the old one-way scramble, kept so that
// old settings files still log in. HashPassword gives the stored form
// "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>".
std::string ScramblePassword(const std::string& password);
std::string HashPassword(const std::string& password);
bool IsHashedPassword(const std::string& stored);
// An old scramble as the salted hash of itself (the password is not needed,
// and the scramble no longer stands in the file); other forms unchanged.
// Such a form counts as not hashed: the first login stores the plain hash.
std::string WrapOldScramble(const std::string& stored);
// The table's old scrambles wrapped; gives how many.
int WrapOldScrambles();
// Constant-time check of a typed password against either stored form. An
// empty stored form matches nothing.
bool VerifyPassword(const std::string& typed, const std::string& stored);
constexpr int kPasswordIterations = 100000;
// The rounds HashPassword uses (kPasswordIterations unless a test that makes
// hundreds of users lowers it; each stored form keeps its own count).
int& PasswordHashRounds();

// ---- the login window's rules (the form shows, these decide) ----

// The real user (2..49) whose name equals the text of at least 3
// characters; -1 when none. Default users cannot be named.
int FindNamedUser(const std::string& text);

struct LoginButtons {
  bool login = false, logoff = false, modify = false, apply = false, remove = false;
  bool adding = false;  // captions "Add" / "Add User" instead of "Modify" / "Apply"
};
// Button states for the texts typed (the user text already cut to 16).
LoginButtons LoginButtonStates(const std::string& userText, const std::string& passText);

enum LoginResult { kLoginNoUser, kLoginAlready, kLoginFailed, kLoginDone };
// A failed attempt logs and shows "Login attempt as <name> failed".
LoginResult LoginNamedUser(const std::string& userText, const std::string& passText);

// Level chosen in the window: a level above the logged-on user's is refused
// with its message.
bool AllowPrivilegeChoice(int level);

// Apply in the window: edits the named user or adds a new one. Shows the
// rule's message and gives false when refused; true once done (the window
// closes).
bool ApplyUserChange(const std::string& userText, const std::string& passText, const std::string& newPass,
                     const std::string& repeat, int level, int timeoutMinutes);
// Delete in the window; the typed password must be the user's.
bool DeleteNamedUser(const std::string& userText, const std::string& passText);

// What the forms layer gives the user list, filled in once at start-up.
struct LoginWindowHooks {
  // Opens the login window (when real users are read).
  std::function<void()> open;
  // Refreshes its user list after a sort.
  std::function<void()> usersChanged;
};
LoginWindowHooks& LoginWindow();
void OpenLoginWindow();
