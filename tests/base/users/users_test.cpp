// Users, rights, log on and off, passwords and the login window's rules.
#include "tests/base/config_fixture.h"

namespace {

// Slots 0 and 1 of UserTable hold the two default users, and real users follow from kFirstRealUser
// without gaps, kept sorted by name. Slot numbers therefore change with every add or delete, which
// is why the tests look users up by name after a change.
class Users : public ConfigFixture {
 protected:
  // Stops at the first empty name, so an entry behind a gap would be missing from the list. The
  // delete tests rely on this to notice a gap.
  std::vector<std::string> RealNames() const {
    std::vector<std::string> names;
    for (int i = kFirstRealUser; i < kMaxUsers && !UserTable[i].name.empty(); ++i) names.push_back(UserTable[i].name);
    return names;
  }
  // Adds users as the administrator logged on at the time.
  void Add(const std::string& name, const std::string& pass, int level, int minutes = 480) {
    // The same text serves as password, new password and repeat, as a new user needs. A failing
    // ASSERT leaves only this helper, not the calling test. The first user added must have level 4
    // and is then logged on, so later adds are bound by that user's level.
    ASSERT_TRUE(ApplyUserChange(name, pass, pass, pass, level, minutes)) << name;
  }
};

TEST_F(Users, DefaultTableAndLevels) {
  EXPECT_EQ(UserTable[0].name, "Default Admin");
  EXPECT_EQ(UserTable[0].PrivIndex, 4);
  EXPECT_EQ(UserTable[1].name, "Default Viewer");
  EXPECT_EQ(UserTable[1].PrivIndex, 0);
  EXPECT_EQ(CurrentUserName(), "Default Admin");
  EXPECT_TRUE(IsDefaultUser());
  EXPECT_EQ(CountRealUsers(), 0);
  const char* names[] = {"Basic Viewer", "Advanced Viewer", "Controller", "Configurer", "Administrator"};
  // Each level keeps the bits of the one below and adds one more: 3 is 1 + 2 and 7 is 3 + 4. A
  // higher level can therefore do whatever a lower one can.
  const int masks[] = {0, 1, 3, 7, 15};
  for (int i = 0; i < kPrivLevels; ++i) {
    EXPECT_STREQ(PrivilegeNames[i], names[i]);
    EXPECT_EQ(RightsMask[i], masks[i]);
  }
}

TEST_F(Users, RequirePrivilegeNamesTheLevelMissing) {
  struct Case {
    int level, mask;
    const char* message;  // nullptr: allowed
  };
  // The message names the lowest level whose rights cover the mask, not the level of the user.
  // Mask 2 is no level's full mask, but Controller (3) is the first to contain it; in the same way
  // mask 8 leads to Administrator (15).
  const Case cases[] = {
      {0, 0, nullptr},          {0, 1, "Advanced Viewer"}, {0, 3, "Controller"},     {0, 7, "Configurer"},
      {0, 15, "Administrator"}, {1, 1, nullptr},           {1, 3, "Controller"},     {2, 3, nullptr},
      {2, 7, "Configurer"},     {3, 7, nullptr},           {3, 15, "Administrator"}, {4, 15, nullptr},
      {1, 2, "Controller"},     {0, 8, "Administrator"},
  };
  // Written straight into the table, because ApplyUserChange would refuse a first user who is not
  // an administrator.
  UserTable[2] = USER{"tester", "", 0, 60};
  for (const Case& c : cases) {
    UserTable[2].PrivIndex = c.level;
    LogOnUser(2);
    // Cleared for each case, so the size check below counts the message of this call alone.
    Messages().clear();
    EXPECT_EQ(RequirePrivilege(c.mask), c.message == nullptr) << c.level << " " << c.mask;
    if (c.message) {
      ASSERT_EQ(Messages().size(), 1u);
      // The message box breaks the line after "privileges", while the log holds the same sentence
      // on one line.
      EXPECT_EQ(Messages()[0], std::string(c.message) + " privileges\nrequired for that operation");
      EXPECT_TRUE(Logged(std::string(c.message) + " privileges required for that operation"));
    } else {
      EXPECT_TRUE(Messages().empty());
    }
  }
  // A silent check shows nothing.
  UserTable[2].PrivIndex = 3;
  // The tester is still logged on, now with level 3 (mask 7), which lacks the bit 8 contained in
  // 15.
  Messages().clear();
  EXPECT_FALSE(RequirePrivilege(15, true));
  EXPECT_TRUE(Messages().empty());
}

TEST_F(Users, NoUsersSectionKeepsTheAdministrator) {
  // An ini file without a [Users] section means no user was ever set up. The default administrator
  // then stays logged on with full rights and no login window opens; otherwise nobody could create
  // the first user.
  home.write("qel.ini", "[Init]\r\nTab=2\r\n");
  int opened = 0;
  // The lambda captures nothing, so it reaches the count through a static pointer.
  static int* counter = &opened;
  LoginWindow().open = [] { ++*counter; };
  LoginWindow().usersChanged = nullptr;
  LoadSaveIni(Direction::Load);
  EXPECT_EQ(CurrentUserName(), "Default Admin");
  EXPECT_TRUE(RequirePrivilege(15));
  EXPECT_EQ(opened, 0);
}

TEST_F(Users, RealUsersLoadSortedAndLogOnTheViewer) {
  // The entries are out of order on purpose. After sorting, bob moves from U4 to slot 3, where the
  // level 9 has become 4 and the 99999 minutes have become 1440, which is one day.
  home.write("qel.ini",
             "[Users]\r\n"
             "U2_name=carol\r\nU2_pass=\r\nU2_PrivIndex=4\r\nU2_time=5\r\n"
             "U3_name=Alice\r\nU3_pass=\r\nU3_PrivIndex=2\r\nU3_time=10\r\n"
             "U4_name=bob\r\nU4_pass=\r\nU4_PrivIndex=9\r\nU4_time=99999\r\n");
  int opened = 0;
  static int* counter = &opened;
  LoginWindow().open = [] { ++*counter; };
  LoginWindow().usersChanged = nullptr;
  LoadSaveIni(Direction::Load);
  EXPECT_EQ(RealNames(), (std::vector<std::string>{"Alice", "bob", "carol"}));
  EXPECT_EQ(UserTable[3].PrivIndex, 4);  // out-of-range levels are clamped
  EXPECT_EQ(UserTable[3].time, 1440);
  // Once real users exist, loading no longer leaves administrator rights open: the viewer is
  // logged on and the login window opens once.
  EXPECT_EQ(CurrentUserName(), "Default Viewer");
  EXPECT_EQ(opened, 1);
  EXPECT_FALSE(RequirePrivilege(3));
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "Controller privileges\nrequired for that operation");
}

TEST_F(Users, AtMost48RealUsersAreRead) {
  std::string ini = "[Users]\r\n";
  // Writes 51 users, U2 to U52, for 48 places. The two-digit numbers make name order equal to
  // number order, so slot 49, the last one filled, holds user49 and the last three are left out.
  for (int i = 2; i <= 52; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "user%02d", i);
    ini += "U" + std::to_string(i) + "_name=" + name + "\r\nU" + std::to_string(i) + "_pass=\r\n";
  }
  home.write("qel.ini", ini);
  LoadSaveIni(Direction::Load);
  EXPECT_EQ(CountRealUsers(), 48);
  EXPECT_EQ(UserTable[49].name, "user49");
}

// Covers both stored forms. The scramble is a fixed mapping that gives one capital letter per
// character, so equal passwords give equal texts. The hash is salted, so two hashes of one
// password differ and can be compared only through VerifyPassword.
TEST_F(Users, ScrambleAndHashForms) {
  EXPECT_EQ(ScramblePassword(""), "");
  const std::string s = ScramblePassword("abc1234");
  ASSERT_EQ(s.size(), 7u);
  for (char c : s) EXPECT_TRUE(c >= 'A' && c <= 'Z') << s;
  EXPECT_EQ(ScramblePassword("abc1234"), s);
  EXPECT_NE(ScramblePassword("abc1235"), s);
  // Bytes above 127 count as negative and still give letters.
  for (char c : ScramblePassword("\xe9\xff\x80 ~")) EXPECT_TRUE(c >= 'A' && c <= 'Z');

  const std::string h1 = HashPassword("abc1234"), h2 = HashPassword("abc1234");
  EXPECT_EQ(h1.rfind("pbkdf2-sha256$100000$", 0), 0u) << h1;
  EXPECT_NE(h1, h2);  // a fresh salt every time
  EXPECT_TRUE(IsHashedPassword(h1));
  EXPECT_FALSE(IsHashedPassword(s));
  EXPECT_TRUE(VerifyPassword("abc1234", h1));
  EXPECT_TRUE(VerifyPassword("abc1234", h2));
  EXPECT_FALSE(VerifyPassword("abc1235", h1));
  EXPECT_FALSE(VerifyPassword("", h1));
  // VerifyPassword accepts the scramble as well as the hash, so entries from old ini files can
  // still be checked.
  EXPECT_TRUE(VerifyPassword("abc1234", s));
  EXPECT_FALSE(VerifyPassword("abc1235", s));
  // A damaged stored text never matches.
  EXPECT_FALSE(VerifyPassword("abc1234", h1.substr(0, h1.size() - 2)));
  EXPECT_FALSE(VerifyPassword("abc1234", "pbkdf2-sha256$0$00$" + std::string(64, '0')));
  // It is as long as a scramble of this password, but a scramble holds capital letters only, so it
  // cannot match.
  EXPECT_FALSE(VerifyPassword("abc1234", "abcdefg"));
}

// Follows one stored password through three forms: the bare scramble in the file, a salted hash of
// that scramble after loading, and a hash of the password itself after the first good login. The
// last step has to wait for a login because loading never sees the typed password.
TEST_F(Users, OldScrambleLogsInAndIsRewrittenAtFirstLogin) {
  const std::string legacy = ScramblePassword("secret1");
  home.write("qel.ini", "[Users]\r\nU2_name=alice\r\nU2_pass=" + legacy + "\r\nU2_PrivIndex=4\r\nU2_time=30\r\n");
  LoadSaveIni(Direction::Load);
  // Read, the scramble is wrapped in a salted hash of itself: it no longer
  // stands in the file, and the password still logs in.
  EXPECT_EQ(home.read("qel.ini").find(legacy), std::string::npos);
  // Loading also writes the file, so the bare scramble is gone before anyone logs in.
  EXPECT_NE(home.read("qel.ini").find("U2_pass=pbkdf2-sha256-scramble$100000$"), std::string::npos);
  const std::string wrapped = UserTable[2].pass;
  // The wrapped form does not count as a finished hash, which keeps it distinct from an entry
  // already rewritten at login.
  EXPECT_FALSE(IsHashedPassword(wrapped));

  EXPECT_EQ(LoginNamedUser("alice", "wrong11"), kLoginFailed);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "Login attempt as alice failed");
  EXPECT_TRUE(Logged("Login attempt as alice failed"));
  EXPECT_EQ(CurrentUserName(), "Default Viewer");
  // A failed login must leave the stored text alone; rewriting it before the check would let a
  // wrong password replace the right one.
  EXPECT_EQ(UserTable[2].pass, wrapped);

  EXPECT_EQ(LoginNamedUser("alice", "secret1"), kLoginDone);
  EXPECT_EQ(CurrentUserName(), "alice");
  EXPECT_TRUE(Logged("User alice Logged In"));
  EXPECT_EQ(LastUser, "alice");
  EXPECT_TRUE(IsHashedPassword(UserTable[2].pass));
  const std::string ini = home.read("qel.ini");
  EXPECT_NE(ini.find("U2_pass=pbkdf2-sha256$100000$"), std::string::npos);
  EXPECT_EQ(ini.find(legacy + "\r\n"), std::string::npos);
  EXPECT_NE(ini.find("LastUser=alice\r\n"), std::string::npos);
  // The typed password never reaches the log.
  EXPECT_EQ(ReadWholeFile(SystemLogFile()).find("secret1"), std::string::npos);

  // The rewritten entry logs in again after a restart.
  LogOffUser();
  EXPECT_TRUE(Logged("User alice Logged Off"));
  // Loading again proves that the file, and not just the table in memory, holds an entry that
  // works.
  LoadSaveIni(Direction::Load);
  EXPECT_EQ(LoginNamedUser("alice", "secret1"), kLoginDone);
  // Logging in the user who is already logged on is reported as its own result, as is an unknown
  // name.
  EXPECT_EQ(LoginNamedUser("alice", "secret1"), kLoginAlready);
  EXPECT_EQ(LoginNamedUser("nobody", "secret1"), kLoginNoUser);
}

TEST_F(Users, AddSortDeleteAndTheirMessages) {
  // The first user must be an administrator.
  EXPECT_FALSE(ApplyUserChange("bob", "pass11", "pass11", "pass11", 2, 480));
  EXPECT_EQ(Messages().back(), "First user MUST be\nan Administrator");
  EXPECT_EQ(CountRealUsers(), 0);

  Add("bob", "bobpass", 4);
  EXPECT_EQ(CurrentUserName(), "bob");  // the first user is logged on
  EXPECT_TRUE(Logged("User bob Added"));
  Add("Alice", "alicepw", 2);
  Add("carol", "carolpw", 0, 0);
  EXPECT_EQ(RealNames(), (std::vector<std::string>{"Alice", "bob", "carol"}));
  // Alice sorts ahead of bob and pushes him from slot 2 to slot 3. The logged-on user must move
  // along, or the next line would name Alice.
  EXPECT_EQ(UserTable[FindNamedUser("bob")].name, "bob");
  EXPECT_EQ(CurrentUserName(), "bob");
  const std::string ini = home.read("qel.ini");
  // The numbers in the file follow the sorted table, not the order in which the users were added.
  EXPECT_NE(ini.find("[Users]\r\nU2_name=Alice\r\nU2_pass=pbkdf2-sha256$"), std::string::npos);
  EXPECT_NE(ini.find("U3_name=bob\r\n"), std::string::npos);
  EXPECT_NE(ini.find("U4_name=carol\r\n"), std::string::npos);

  struct Case {
    const char *user, *pass, *newPass, *repeat;
    int level;
    const char* message;
  };
  // For a new user the first password is measured: four characters are too few, five pass and
  // reach the Repeat check. For an existing user the new password is measured instead. The last
  // case would lower bob to level 3 while Alice has 2 and carol 0, leaving no administrator.
  const Case refused[] = {
      {"dave", "abcd", "abcd", "abcd", 1, "The password\nis too short"},
      {"dave", "abcde", "abcde", "abcdf", 1, "The new password\nmust match Repeat"},
      {"bob", "bobpass", "bob", "bob", 4, "New password\nis too short"},
      {"bob", "bobpass", "bobpass2", "bobpass3", 4, "The new password\nmust match Repeat"},
      {"bob", "bobpass", "bobpass", "", 3, "Sorry, must have at least\none fully privileged user"},
  };
  for (const Case& c : refused) {
    Messages().clear();
    EXPECT_FALSE(ApplyUserChange(c.user, c.pass, c.newPass, c.repeat, c.level, 60)) << c.message;
    ASSERT_EQ(Messages().size(), 1u) << c.message;
    EXPECT_EQ(Messages()[0], c.message);
  }
  // An edit needs the user's own password; the password stays when unchanged.
  const std::string before = UserTable[FindNamedUser("Alice")].pass;
  EXPECT_FALSE(ApplyUserChange("Alice", "wrongpw", "wrongpw", "", 2, 60));
  // A new password equal to the current one means no change, so an empty Repeat is accepted. The
  // stored text must then be identical to the earlier one; hashing again would bring a new salt
  // and a different text.
  EXPECT_TRUE(ApplyUserChange("Alice", "alicepw", "alicepw", "", 3, 90));
  EXPECT_EQ(UserTable[FindNamedUser("Alice")].pass, before);
  EXPECT_EQ(UserTable[FindNamedUser("Alice")].PrivIndex, 3);
  EXPECT_EQ(UserTable[FindNamedUser("Alice")].time, 90);
  EXPECT_TRUE(Logged("User Alice Edited"));
  EXPECT_TRUE(ApplyUserChange("Alice", "alicepw", "alice2pw", "alice2pw", 3, 90));
  EXPECT_TRUE(VerifyPassword("alice2pw", UserTable[FindNamedUser("Alice")].pass));

  // The only administrator cannot go; another user can.
  Messages().clear();
  // bob is the only user with level 4 at this point, so even his correct password does not help.
  EXPECT_FALSE(DeleteNamedUser("bob", "bobpass"));
  EXPECT_EQ(Messages().back(), "Sorry, you cannot delete\nthe last Adminstrator");
  // Deleting takes the password of the user to be deleted, not that of the user logged on.
  EXPECT_FALSE(DeleteNamedUser("carol", "wrongpw"));
  EXPECT_TRUE(DeleteNamedUser("carol", "carolpw"));
  EXPECT_TRUE(Logged("User carol Deleted"));
  EXPECT_EQ(RealNames(), (std::vector<std::string>{"Alice", "bob"}));
  // A second administrator makes it possible to delete bob.
  Add("Zed", "zedpass", 4);
  EXPECT_TRUE(DeleteNamedUser("bob", "bobpass"));
  EXPECT_EQ(RealNames(), (std::vector<std::string>{"Alice", "Zed"}));
  // bob was logged on: the viewer takes over without a log-off line.
  EXPECT_EQ(CurrentUserName(), "Default Viewer");
  EXPECT_FALSE(Logged("User bob Logged Off"));
  // The search covers the whole file, so the name may not remain outside the [Users] section
  // either.
  EXPECT_EQ(home.read("qel.ini").find("bob"), std::string::npos);
}

TEST_F(Users, DeletingFromTheMiddleLeavesNoGap) {
  Add("bob", "bobpass", 4);
  // Two administrators are needed, or deleting bob would be refused.
  Add("Alice", "alicepw", 4);
  Add("carol", "carolpw", 1);
  ASSERT_EQ(RealNames(), (std::vector<std::string>{"Alice", "bob", "carol"}));
  // carol is logged on from slot 4. When bob leaves slot 3 she moves down into it, and an index
  // left at 4 would point to an empty entry.
  LogOnUser(FindNamedUser("carol"));
  EXPECT_TRUE(DeleteNamedUser("bob", "bobpass"));
  EXPECT_EQ(RealNames(), (std::vector<std::string>{"Alice", "carol"}));
  EXPECT_TRUE(UserTable[4].name.empty());
  // The logged-on user follows his entry.
  EXPECT_EQ(UserTable[CurrentUserIndex()].name, "carol");
}

TEST_F(Users, PrivilegeChoiceIsBoundByTheLoggedOnUser) {
  Add("boss", "bosspass", 4);
  Add("clerk", "clerkpw", 2);
  LogOnUser(FindNamedUser("clerk"));
  // The limit is the level of the logged-on user itself: clerk has 2, so 2 is allowed and 3 is
  // not.
  EXPECT_TRUE(AllowPrivilegeChoice(2));
  EXPECT_FALSE(AllowPrivilegeChoice(3));
  EXPECT_EQ(Messages().back(), "Cannot select privileges greater\nthan the current logged in user");
  Messages().clear();
  // The same limit is enforced again when the change is applied, so it does not depend on the
  // choice having been checked in the window.
  EXPECT_FALSE(ApplyUserChange("newbie", "newpass", "newpass", "newpass", 4, 60));
  EXPECT_EQ(Messages().back(), "Cannot select privileges greater\nthan the current logged in user");
  EXPECT_TRUE(ApplyUserChange("newbie", "newpass", "newpass", "newpass", 2, 60));
  // An edit that keeps a higher level as it is stays allowed.
  EXPECT_TRUE(ApplyUserChange("boss", "bosspass", "bosspass2", "bosspass2", 4, 60));
}

TEST_F(Users, TooManyUsers) {
  Add("admin", "adminpw", 4);
  Add("user00", "userpass", 1);
  // The rest filled in directly: hashing 46 more passwords adds nothing.
  for (int i = 1; i < 47; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "user%02d", i);
    // The index runs from 2 + 1 + 1 = 4 to 2 + 1 + 46 = 49, right behind the two users added
    // above, which makes 48 in all.
    UserTable[kFirstRealUser + 1 + i] = USER{name, "", 1, 0};
  }
  // Direct writes go past ApplyUserChange, so the sorted order has to be restored by hand.
  SortUsers();
  EXPECT_EQ(CountRealUsers(), 48);
  Messages().clear();
  EXPECT_FALSE(ApplyUserChange("onemore", "userpass", "userpass", "userpass", 1, 60));
  EXPECT_EQ(Messages().back(), "Too many users");
}

TEST_F(Users, LoginButtonStates) {
  Add("2ndShift", "shiftpw", 4);
  // Slot 1 is the default viewer, so the states below are those shown before anyone has logged in.
  LogOnUser(1);
  struct Case {
    const char *user, *pass;
    bool login, modify, apply, remove, adding;
  };
  // Login needs just a full, known user name, even with no password typed. Modify, apply and
  // remove also need that user's correct password. An unknown name can be added once the password
  // has five characters, and the default users offer nothing. Remove is on even for the last
  // administrator, since DeleteNamedUser does the refusing.
  const Case cases[] = {
      {"2ndShift", "", true, false, false, false, false},
      {"2ndShift", "shiftpw", true, true, true, true, false},
      {"2n", "shiftpw", false, false, false, false, false},
      {"newone", "abcd", false, false, false, false, false},
      {"newone", "abcde", false, true, true, false, true},
      {"Default Admin", "", false, false, false, false, false},
      {"Default Viewer", "abcde", false, false, false, false, false},
  };
  for (const Case& c : cases) {
    const LoginButtons b = LoginButtonStates(c.user, c.pass);
    EXPECT_EQ(b.login, c.login) << c.user << "/" << c.pass;
    EXPECT_EQ(b.modify, c.modify) << c.user << "/" << c.pass;
    EXPECT_EQ(b.apply, c.apply) << c.user << "/" << c.pass;
    EXPECT_EQ(b.remove, c.remove) << c.user << "/" << c.pass;
    EXPECT_EQ(b.adding, c.adding) << c.user << "/" << c.pass;
    EXPECT_FALSE(b.logoff);  // the viewer is a default user
  }
  EXPECT_EQ(LoginNamedUser("2ndShift", "shiftpw"), kLoginDone);
  // Log off depends on who is logged on and not on the typed fields, so empty ones still give
  // true.
  EXPECT_TRUE(LoginButtonStates("", "").logoff);
}

TEST_F(Users, InactivityTimeOutUnderAFixedClock) {
  const int64_t t0 = 1765800000000;  // a fixed instant
  // The clock takes milliseconds since 1970. With both offsets at zero, the steps below are plain
  // elapsed time.
  SetClockOverride(t0, 0, 0);
  Add("admin", "adminpw", 4, 0);
  Add("night", "nightpw", 1, 480);

  // A time-out of 0 minutes logs off at the next second.
  LogOnUser(FindNamedUser("admin"));
  // At the very instant of logging on, the elapsed time equals the limit of 0 and the user stays.
  // The limit has to be exceeded, as it is one second later.
  CheckUserTimeout();
  EXPECT_EQ(CurrentUserName(), "admin");
  SetClockOverride(t0 + 1000, 0, 0);
  CheckUserTimeout();
  EXPECT_EQ(CurrentUserName(), "Default Viewer");
  EXPECT_TRUE(Logged("User admin Timed Out"));
  // The log line belongs to the user who timed out, not to the viewer who takes over.
  EXPECT_EQ(LoggedUser("User admin Timed Out"), "admin");

  // 480 minutes after the last mouse movement.
  SetClockOverride(t0, 0, 0);
  // Logging on starts the count at the current clock, so the clock had to be set back to t0 first.
  // The full 480 minutes then show as 8:00:00.
  LogOnUser(FindNamedUser("night"));
  EXPECT_EQ(UserStatusText(), "user: night (Advanced Viewer) 8:00:00");
  // One minute before the limit, so the user must still be there.
  SetClockOverride(t0 + 479LL * 60000, 0, 0);
  CheckUserTimeout();
  EXPECT_EQ(CurrentUserName(), "night");
  NoteUserActivity();  // the mouse moved: 480 minutes from now
  // Activity at minute 479 moved the limit to 479 + 480 = 959. Minute 958 would be far past the
  // first limit, but now leaves the one minute shown in the status text.
  SetClockOverride(t0 + 958LL * 60000, 0, 0);
  CheckUserTimeout();
  EXPECT_EQ(CurrentUserName(), "night");
  EXPECT_EQ(UserStatusText(), "user: night (Advanced Viewer) 0:01:00");
  // One second past minute 959, because reaching the limit exactly does not log off.
  SetClockOverride(t0 + 959LL * 60000 + 1000, 0, 0);
  CheckUserTimeout();
  EXPECT_EQ(CurrentUserName(), "Default Viewer");
  // A default user has no time left to show, but the blank before it remains.
  EXPECT_EQ(UserStatusText(), "user: Default Viewer (Basic Viewer) ");
  // Default users never time out.
  SetClockOverride(t0 + 10000LL * 60000, 0, 0);
  CheckUserTimeout();
  EXPECT_EQ(CurrentUserName(), "Default Viewer");
}

TEST_F(Users, LogOffOnlyForRealUsers) {
  // With a default user logged on the call changes nothing and writes no log line.
  LogOffUser();
  EXPECT_EQ(CurrentUserName(), "Default Admin");
  EXPECT_FALSE(Logged("User Default Admin Logged Off"));
  Add("admin", "adminpw", 4);
  LogOffUser();
  // Logging off leads to the viewer and not back to the default administrator who was logged on at
  // the start; that would hand out full rights.
  EXPECT_EQ(CurrentUserName(), "Default Viewer");
  EXPECT_TRUE(Logged("User admin Logged Off"));
}

}  // namespace
