// qel.ini and qel.ini~ damaged in every way a disk or a hand can: no damage
// opens a door, lets anyone in without a password, or loses or changes a
// user in silence. And what is merely unknown is no damage.
#include "base/files/db.h"
#include "tests/base/config_fixture.h"

#include "support/ini_damage.h"

#include <filesystem>
#include <random>

namespace {

namespace fs = std::filesystem;
using namespace ini_damage;

const Account* AccountOf(const std::string& name) {
  for (const Account& a : kAccounts)
    if (name == a.name) return &a;
  return nullptr;
}

class SettingsDamage : public ConfigFixture {
 protected:
  void TearDown() override {
    // A first start again, so that no later test runs locked down.
    Clear();
    LoadSaveIni(Direction::Load);
    Messages().clear();
    ConfigFixture::TearDown();
  }
  void Clear() {
    for (const auto& e : fs::directory_iterator(home.os())) {
      const std::string name = e.path().filename().string();
      if (name.rfind("qel", 0) == 0 && name.find(".ini") != std::string::npos) fs::remove(e.path());
    }
  }
  // qel.ini and qel.ini~ as two saves of the program leave them.
  void WriteOriginals() {
    // A first start: whatever an earlier test left damaged is forgotten.
    Clear();
    ASSERT_TRUE(LoadSaveIni(Direction::Load));
    Clear();
    ResetUsers();
    unsigned char salt = 1;
    for (size_t i = 0; i < std::size(kAccounts); ++i) {
      const Account& a = kAccounts[i];
      UserTable[kFirstRealUser + i] = USER{a.name, QuickHash(a.password, salt), a.level, a.time};
      salt += 16;
    }
    EmailSettingsRec mail;
    mail.SMTP = "127.0.0.1:2525";
    mail.from = "qel@example.com";
    SetEmailSettings(mail);
    QelFilePath = "configs\\plant.qel";
    CurrentPage = 3;
    ASSERT_TRUE(LoadSaveIni(Direction::Save));
    CurrentPage = 4;
    LastUser = "alice";
    ASSERT_TRUE(LoadSaveIni(Direction::Save));
    written_ = RealUsers();
    a_ = home.read("qel.ini");
    b_ = home.read("qel.ini~");
    ASSERT_NE(a_.find("[Check]"), std::string::npos);
    ResetUsers();
  }
  std::vector<USER> written_;
  std::string a_, b_;
};

bool SameUser(const USER& a, const USER& b) {
  return a.name == b.name && a.pass == b.pass && a.PrivIndex == b.PrivIndex && a.time == b.time;
}

}  // namespace

TEST_F(SettingsDamage, GeneratedDamageNeverOpensADoorNorLosesAUserInSilence) {
  const unsigned kSeed = 53101;
  const int kCases = 600;
  WriteOriginals();
  ASSERT_EQ(written_.size(), 3u);
  std::mt19937 rng(kSeed);
  int lockedDown = 0, restored = 0, normal = 0, noTrace = 0;
  for (int index = 0; index < kCases; ++index) {
    // Mostly one file damaged, a fifth of the cases both.
    const int which = std::uniform_int_distribution<int>(0, 9)(rng);
    const Damage da = which < 8 ? static_cast<Damage>(std::uniform_int_distribution<int>(1, kDamages - 1)(rng)) : kNone;
    const Damage db =
        which >= 6 ? static_cast<Damage>(std::uniform_int_distribution<int>(1, kDamages - 1)(rng)) : kNone;
    std::string whatA, whatB;
    const std::string a = Damaged(a_, da, rng, whatA), b = Damaged(b_, db, rng, whatB);
    SCOPED_TRACE("seed " + std::to_string(kSeed) + " case " + std::to_string(index) + ": qel.ini " + kDamageNames[da] +
                 " (" + whatA + "), qel.ini~ " + kDamageNames[db] + " (" + whatB + ")");
    Clear();
    ResetUsers();
    home.write("qel.ini", a);
    home.write("qel.ini~", b);
    // Whatever is left that could tell of users: a line of one, or the
    // program's first line with their number.
    auto trace = [](const std::string& t) {
      return t.find("\nU") != std::string::npos || t.find("users=3") != std::string::npos;
    };
    const bool held = trace(a) || trace(b);
    if (!held) ++noTrace;

    for (int start = 0; start < 2; ++start) {
      SCOPED_TRACE(start == 0 ? "first start" : "second start");
      Messages().clear();
      ASSERT_TRUE(LoadSaveIni(Direction::Load));
      const bool told = !Messages().empty();
      if (start == 0) {
        if (SettingsNotReadWhole()) ++lockedDown;
        else if (told) ++restored;
        else ++normal;
      }
      // (a) No door: the desk is no more than Default Viewer without a
      // login, and the web server has users to ask for or asks everyone.
      if (held) {
        EXPECT_NE(CurrentUserIndex(), 0);
        EXPECT_FALSE(RequirePrivilege(1, true));
        EXPECT_TRUE(CountRealUsers() > 0 || SettingsNotReadWhole());
      }
      // (c), (d): every user as written, or the user is told.
      const std::vector<USER> now = RealUsers();
      bool asWritten = now.size() == written_.size();
      for (size_t i = 0; asWritten && i < now.size(); ++i) asWritten = SameUser(now[i], written_[i]);
      if (!asWritten && start == 0 && held) {
        EXPECT_TRUE(told) << "users changed in silence";
      }
      if (told && start == 0 && !a.empty()) {
        // The file that did not read whole is kept as it was.
        bool kept = false;
        for (const auto& e : fs::directory_iterator(home.os()))
          kept = kept || (e.path().filename().string().rfind("qel_damaged_", 0) == 0 &&
                          ReadWholeFile(e.path().filename().string()) == a);
        EXPECT_TRUE(kept);
      }
      if ((da == kNone || da == kLineEnds || db == kNone) && held) {
        // One whole copy was there: nobody is lost or changed.
        EXPECT_TRUE(asWritten);
        EXPECT_FALSE(SettingsNotReadWhole());
      }
      // (b) Nobody in without the password: not with an empty one, not
      // with another user's.
      for (const USER& u : now) {
        EXPECT_NE(LoginNamedUser(u.name, ""), kLoginDone) << u.name;
        EXPECT_FALSE(VerifyPassword("", u.pass)) << u.name;
        for (const Account& other : kAccounts)
          if (u.name != other.name) {
            EXPECT_FALSE(VerifyPassword(other.password, u.pass)) << u.name;
          }
        if (const Account* own = AccountOf(u.name))
          if (VerifyPassword(own->password, u.pass)) {
            EXPECT_LE(u.PrivIndex, own->level + (told ? 4 : 0)) << u.name;
          }
      }

      // The write-back never goes over a whole copy with a file that did
      // not read whole, nor does a later save.
      if (start == 0 && db == kNone && told) {
        EXPECT_TRUE(home.read("qel.ini~") == b_);
      }
      LoadSaveIni(Direction::Save);
      if (SettingsNotReadWhole()) {
        EXPECT_TRUE(home.read("qel.ini") == a);
        EXPECT_TRUE(home.read("qel.ini~") == b);
      }
    }
  }
  // Each way out was taken.
  EXPECT_GT(lockedDown, 0);
  EXPECT_GT(restored, 0);
  EXPECT_GT(normal, 0);
  std::printf("[          ] %d cases: %d ordinary starts, %d told and restored, %d locked down, %d without a trace\n",
              kCases, normal, restored, lockedDown, noTrace);
}

namespace {

// A qel.ini as a person or an older version writes one: no first line of
// the program's, no [Check].
std::string HandMade(int users) {
  std::string text =
      "[Init]\r\nQELfile=configs\\plant.qel\r\nTab=4\r\n[Email]\r\nSMTP=127.0.0.1:2525\r\nfrom=qel@example.com\r\n"
      "[Users]\r\n";
  for (int i = 0; i < users; ++i) {
    const std::string n = "U" + std::to_string(kFirstRealUser + i) + "_";
    if (i < 3) {
      const Account& a = kAccounts[i];
      text += n + "name=" + a.name + "\r\n" + n +
              "pass=" + QuickHash(a.password, static_cast<unsigned char>(1 + 16 * i)) + "\r\n" + n +
              "PrivIndex=" + std::to_string(a.level) + "\r\n" + n + "time=" + std::to_string(a.time) + "\r\n";
    } else {
      char name[16];
      std::snprintf(name, sizeof name, "user%02d", kFirstRealUser + i);
      text += n + "name=" + name + "\r\n" + n + "pass=" + QuickHash(name, 7) + "\r\n" + n + "PrivIndex=1\r\n";
    }
  }
  return text;
}

struct Lines {
  std::vector<std::string> all;
  static Lines Of(const std::string& text) {
    Lines l;
    size_t p = 0;
    while (p < text.size()) {
      const size_t end = text.find("\r\n", p);
      l.all.push_back(text.substr(p, end == std::string::npos ? std::string::npos : end - p));
      if (end == std::string::npos) break;
      p = end + 2;
    }
    return l;
  }
  std::string Text(const char* end = "\r\n") const {
    std::string t;
    for (const std::string& s : all) t += s + end;
    return t;
  }
  bool IsHeader(size_t i) const { return !all[i].empty() && all[i][0] == '['; }
  std::string SectionOf(size_t i) const {
    for (size_t j = i + 1; j-- > 0;)
      if (IsHeader(j)) return all[j];
    return "";
  }
};

}  // namespace

TEST_F(SettingsDamage, GeneratedUnknownButHarmlessLinesStartAsEverAndAreKept) {
  const unsigned kSeed = 53102;
  const int kCases = 240;
  WriteOriginals();
  const std::string bases[] = {a_, HandMade(3), HandMade(60)};
  std::mt19937 rng(kSeed);
  auto pick = [&rng](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  for (int index = 0; index < kCases; ++index) {
    const size_t base = pick(3);
    Lines lines = Lines::Of(bases[base]);
    std::vector<std::string> added;  // lines that must stay in the file
    std::string smtp = "127.0.0.1:2525", what;
    bool bom = false, lf = false;
    const int changes = 1 + static_cast<int>(pick(4));
    for (int c = 0; c < changes; ++c) {
      const size_t kind = pick(7);
      const size_t at = pick(lines.all.size());
      const std::string tag = std::to_string(index) + "_" + std::to_string(c);
      switch (kind) {
        case 0: {  // a comment anywhere after the first line
          const std::string line = "; note " + tag + " = by hand";
          lines.all.insert(lines.all.begin() + static_cast<long>(at == 0 ? 1 : at), line);
          added.push_back(line);
          what += " comment";
          break;
        }
        case 1:
          bom = true;
          what += " BOM";
          break;
        case 2: {  // a key line repeated just after itself
          if (lines.all[at].empty() || lines.IsHeader(at) || lines.all[at][0] == ';' ||
              lines.SectionOf(at) == "[Check]")
            break;
          lines.all.insert(lines.all.begin() + static_cast<long>(at + 1), lines.all[at]);
          what += " repeated " + lines.all[at].substr(0, lines.all[at].find('='));
          break;
        }
        case 3: {  // a key of a newer version inside a section
          if (at == 0 || lines.SectionOf(at) == "[Check]") break;
          const std::string line = "Newer" + tag + "=on";
          lines.all.insert(lines.all.begin() + static_cast<long>(at + 1), line);
          added.push_back(line);
          what += " key";
          break;
        }
        case 4: {  // a section of a newer version before a header
          size_t h = at;
          while (h < lines.all.size() && !lines.IsHeader(h)) ++h;
          const std::string header = "[Newer" + tag + "]", line = "Mode=2";
          lines.all.insert(lines.all.begin() + static_cast<long>(h), {header, line});
          added.push_back(header);
          what += " section";
          break;
        }
        case 5:
          lf = true;
          what += " LF";
          break;
        case 6: {  // the e-mail server edited by hand, as the README describes
          for (std::string& l : lines.all)
            if (l.rfind("SMTP=", 0) == 0) {
              smtp = "mail" + tag + ".example.org:587";
              l = "SMTP=" + smtp;
              break;
            }
          what += " SMTP edited";
          break;
        }
      }
    }
    const std::string text = (bom ? "\xEF\xBB\xBF" : "") + lines.Text(lf ? "\n" : "\r\n");
    SCOPED_TRACE("seed " + std::to_string(kSeed) + " case " + std::to_string(index) + ": base " + std::to_string(base) +
                 "," + what);
    Clear();
    home.write("qel.ini", text);
    for (int start = 0; start < 2; ++start) {
      SCOPED_TRACE(start == 0 ? "as edited" : "as the program wrote it back");
      Messages().clear();
      const int logged = CountOf(SystemLogText(), "not used by this version");
      ASSERT_TRUE(LoadSaveIni(Direction::Load));
      EXPECT_TRUE(Messages().empty()) << (Messages().empty() ? "" : Messages()[0]);
      EXPECT_FALSE(SettingsNotReadWhole());
      EXPECT_LE(CountOf(SystemLogText(), "not used by this version") - logged, 1);
      const std::vector<USER> users = RealUsers();
      if (base == 2) {
        ASSERT_EQ(users.size(), 48u);
        EXPECT_EQ(users.back().name, "user49");
      } else {
        ASSERT_EQ(users.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
          EXPECT_EQ(users[i].name, kAccounts[i].name);
          EXPECT_EQ(users[i].PrivIndex, kAccounts[i].level);
          EXPECT_TRUE(VerifyPassword(kAccounts[i].password, users[i].pass));
        }
      }
      EXPECT_EQ(CurrentUserIndex(), 1);
      EXPECT_EQ(GetEmailSettings().SMTP, smtp);
      EXPECT_EQ(CurrentPage, 4);
      // Settings are saved, and what was not used goes with them.
      EXPECT_TRUE(LoadSaveIni(Direction::Save));
      const std::string saved = home.read("qel.ini");
      for (const std::string& line : added) EXPECT_NE(saved.find(line + "\r\n"), std::string::npos) << line;
      if (base == 2) {
        EXPECT_NE(saved.find("U61_name=user61\r\n"), std::string::npos);
      }
    }
  }
}
