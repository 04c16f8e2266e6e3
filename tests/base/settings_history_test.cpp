// Histories of desk use drawn from a seed: users added, removed and changed
// in the login window's way, other saves, saves cut short by a crash,
// damage to qel.ini or qel.ini~, and restarts. A model of the users table
// says what the program last saved; after every restart nobody is in
// without a login while a file tells of users, and every user who is not as
// last saved (lost, brought back, with another password, level or time-out)
// is named in the box, and each user the box tells of does differ.
#include "base/files/db.h"
#include "base/config/inicheck.h"
#include "base/config/options.h"
#include "tests/base/config_fixture.h"

#include "support/ini_damage.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <thread>

namespace {

namespace fs = std::filesystem;

struct ModelUser {
  std::string name, password;  // password empty: not known (its stored form was damaged)
  int level = 0, time = 0;
  std::vector<std::string> older;  // passwords replaced since it was added
};

using Table = std::vector<ModelUser>;

const char* const kNames[] = {"chief", "ann", "bert", "cleo", "dov", "eli", "fay", "gus"};

using ini_damage::NamedIn;
using ini_damage::ShowsUsers;

const ModelUser* Find(const Table& t, const std::string& name) {
  for (const ModelUser& m : t)
    if (m.name == name) return &m;
  return nullptr;
}

int Admins(const Table& t) {
  int n = 0;
  for (const ModelUser& m : t) n += m.level == kPrivAdministrator ? 1 : 0;
  return n;
}

class SettingsHistory : public ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    rounds_ = PasswordHashRounds();
    PasswordHashRounds() = 10;  // hundreds of users made: quick hashes
  }
  void TearDown() override {
    Clear();
    LoadSaveIni(Direction::Load);
    Messages().clear();
    PasswordHashRounds() = rounds_;
    ConfigFixture::TearDown();
  }
  void Clear() {
    for (const auto& e : fs::directory_iterator(home.os())) {
      const std::string name = e.path().filename().string();
      if (name.rfind("qel", 0) == 0 && name.find(".ini") != std::string::npos) fs::remove(e.path());
    }
  }
  // A verification is asked for again and again: each pair once.
  bool Verify(const std::string& typed, const std::string& stored) {
    const std::string key = typed + '\n' + stored;
    const auto found = verified_.find(key);
    if (found != verified_.end()) return found->second;
    return verified_[key] = VerifyPassword(typed, stored);
  }
  int rounds_ = 0;
  std::map<std::string, bool> verified_;
};

// The files of the settings (temporary ones too) as they stand.
using Snapshot = std::map<std::string, std::string>;

class History {
 public:
  History(TempHome& home, std::mt19937& rng, std::vector<std::string>& messages,
          std::function<bool(const std::string&, const std::string&)> verify)
      : home_(home), rng_(rng), messages_(messages), verify_(std::move(verify)) {}

  // One step; false once the run is locked down (nothing more is saved).
  bool Step() {
    const int kind = Pick(100);
    if (kind < 24) return Add();
    if (kind < 34) return Remove();
    if (kind < 46) return ChangePassword();
    if (kind < 56) return ChangeRights();
    if (kind < 64) return OtherSave();
    if (kind < 74) return Crash();
    if (kind < 90) return Damage();
    return Restart("restart");
  }
  bool Restart(const std::string& what) {
    log_ += " | " + what + ":";
    messages_.clear();
    ResetUsers();
    const std::string files = Read("qel.ini") + "\n" + Read("qel.ini~");
    const bool shows = ShowsUsers(Read("qel.ini")) || ShowsUsers(Read("qel.ini~"));
    const IniLook a = LookAtIni("qel.ini"), b = LookAtIni("qel.ini~");
    LoadSaveIni(Direction::Load);
    std::string box;
    for (const std::string& m : messages_) box += m + "\n";
    CheckToldNames(box, {&a, &b});
    std::map<char, std::string> why = CheckRule(saved_, shows, files, box);
    // A save cut short by a crash may have taken effect or not.
    if (!why.empty() && either_) why = CheckRule(*either_, shows, files, box);
    either_.reset();
    for (const auto& [rule, text] : why) Broke(rule, text);
    Resync();
    if (SettingsNotReadWhole()) {
      log_ += " locked down";
      return false;
    }
    return true;
  }
  const std::string& Log() const { return log_; }
  // Broken rules, by letter, with the first history that broke each.
  std::map<char, int> broken;
  std::map<char, std::string> first;

 private:
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  std::string Read(const std::string& name) { return fs::exists(home_.file(name)) ? home_.read(name) : std::string(); }
  void Broke(char rule, const std::string& why) {
    ++broken[rule];
    if (!first.count(rule)) first[rule] = log_ + " => " + why;
  }
  std::string NewPassword() { return "pw" + std::to_string(serial_++) + "-" + std::to_string(Pick(1000)); }

  // An Administrator logged on, as the window asks for; true when one is.
  bool LogOnAdmin() {
    for (const ModelUser& m : held_)
      if (m.level == kPrivAdministrator && !m.password.empty()) {
        LogOnUser(FindNamedUser(m.name));
        return true;
      }
    if (held_.empty()) LogOnUser(0);
    return held_.empty();
  }
  ModelUser* Someone() {
    std::vector<ModelUser*> known;
    for (ModelUser& m : held_)
      if (!m.password.empty()) known.push_back(&m);
    return known.empty() ? nullptr : known[Pick(static_cast<int>(known.size()))];
  }
  // The table in the program as the model holds it, and a save that worked
  // left it in qel.ini.
  bool Saved(bool ok) {
    if (ok) saved_ = held_;
    const std::vector<USER> now = RealUsers();
    bool same = now.size() == held_.size();
    for (size_t i = 0; same && i < now.size(); ++i) {
      const ModelUser* m = Find(held_, now[i].name);
      same = m && m->level == now[i].PrivIndex && m->time == now[i].time;
    }
    if (!same) Broke('m', "the table is not as the window left it");
    if (ok && !LookAtIni("qel.ini").Good()) Broke('w', "a save left qel.ini not whole");
    return true;
  }

  bool Add() {
    if (held_.size() >= 6 || !LogOnAdmin()) return true;
    std::string name;
    do {
      name = kNames[Pick(static_cast<int>(std::size(kNames)))];
    } while (Find(held_, name));
    ModelUser m{name, NewPassword(), held_.empty() ? kPrivAdministrator : Pick(kPrivLevels), 5 * Pick(6), {}};
    log_ += " add " + name + "/" + std::to_string(m.level);
    const bool ok = ApplyUserChange(name, m.password, m.password, m.password, m.level, m.time);
    if (!ok) return Saved(false);
    held_.push_back(m);
    return Saved(true);
  }
  bool Remove() {
    ModelUser* m = Someone();
    if (!m || !LogOnAdmin()) return true;
    if (m->level == kPrivAdministrator && Admins(held_) < 2) return true;
    const std::string name = m->name;
    log_ += " remove " + name;
    if (!DeleteNamedUser(name, m->password)) return Saved(false);
    removed_.push_back(*m);
    held_.erase(held_.begin() + (m - held_.data()));
    return Saved(true);
  }
  bool ChangePassword() {
    ModelUser* m = Someone();
    if (!m || !LogOnAdmin()) return true;
    const std::string fresh = NewPassword();
    log_ += " password " + m->name;
    if (!ApplyUserChange(m->name, m->password, fresh, fresh, m->level, m->time)) return Saved(false);
    m->older.push_back(m->password);
    m->password = fresh;
    return Saved(true);
  }
  bool ChangeRights() {
    ModelUser* m = Someone();
    if (!m || !LogOnAdmin()) return true;
    int level = Pick(kPrivLevels);
    if (m->level == kPrivAdministrator && Admins(held_) < 2) level = kPrivAdministrator;
    const int time = 5 * Pick(12);
    log_ += " rights " + m->name + "/" + std::to_string(level) + "/" + std::to_string(time);
    if (!ApplyUserChange(m->name, m->password, m->password, "", level, time)) return Saved(false);
    m->level = level;
    m->time = time;
    return Saved(true);
  }
  bool OtherSave() {
    if (!LogOnAdmin()) return true;
    if (Pick(2) == 0) {
      log_ += " option";
      OptionCommandClick(kOptDebugLog, !OptionTick(kOptDebugLog));
      return Saved(true);
    }
    ModelUser* m = Someone();
    if (!m) return true;
    log_ += " login " + m->name;
    LogOnUser(1);
    LoginNamedUser(m->name, m->password);
    return Saved(true);
  }

  Snapshot Take() {
    Snapshot s;
    for (const auto& e : fs::directory_iterator(home_.os())) {
      const std::string name = e.path().filename().string();
      if (name.rfind("qel.ini", 0) == 0 && e.is_regular_file()) s[name] = home_.read(name);
    }
    return s;
  }
  // The files as a crash left them: what the saving process had made under
  // a temporary name stays, under the name of a process that has ended.
  void Put(const Snapshot& s) {
    for (const auto& [name, text] : Take()) fs::remove(home_.file(name));
    const std::string mine = ".tmp" + std::to_string(getpid()) + "_";
    for (const auto& [stored, text] : s) {
      std::string name = stored;
      const size_t at = name.find(mine);
      if (at != std::string::npos) name.replace(at, mine.size(), ".tmp" + std::to_string(DeadPid()) + "_");
      home_.write(name, text);
    }
  }
  // A process no longer running, whose leftovers a start may remove.
  static pid_t DeadPid() {
    static pid_t gone = [] {
      const pid_t p = fork();
      if (p == 0) _exit(0);
      waitpid(p, nullptr, 0);
      return p;
    }();
    return gone;
  }

  // A change made in the window whose save is cut by a crash: while a file
  // is written (the real writer, its writes cut at a byte), or after any
  // step of the save that renames a file; then a restart. Until the save is
  // done, the change may have been kept or not.
  bool Crash() {
    const Table before = saved_;
    if (Pick(3) == 0) {
      const Snapshot old = Take();
      const size_t size = old.count("qel.ini") ? old.at("qel.ini").size() : 600;
      const size_t cut = static_cast<size_t>(Pick(static_cast<int>(size)));
      log_ += " crash while writing (byte " + std::to_string(cut) + ")";
      {
        FileSizeLimit limit(cut);
        if (!ChangeSomething()) return true;
      }
      Snapshot left = old;
      left["qel.ini.tmp" + std::to_string(getpid()) + "_9"] =
          old.count("qel.ini") ? old.at("qel.ini").substr(0, cut) : "";
      Put(left);
    } else {
      std::vector<Snapshot> steps{Take()};
      DbSaveStepHook() = [this, &steps](const std::string&) { steps.push_back(Take()); };
      const bool changed = ChangeSomething();
      DbSaveStepHook() = nullptr;
      if (!changed) return true;
      const size_t at = static_cast<size_t>(Pick(static_cast<int>(steps.size())));
      log_ += " crash at step " + std::to_string(at) + " of " + std::to_string(steps.size() - 1);
      Put(steps[at]);
    }
    either_ = before;
    return Restart("start after the crash");
  }
  bool ChangeSomething() {
    const int kind = Pick(4);
    if (kind == 0) return Add();
    if (kind == 1) return Remove();
    if (kind == 2) return ChangePassword();
    return ChangeRights();
  }
  bool Damage() {
    const int which = Pick(4);  // qel.ini, qel.ini~, both, qel.ini twice
    for (int n = 0; n < (which >= 2 ? 2 : 1); ++n) {
      const std::string name = which == 1 || (which == 2 && n == 1) ? "qel.ini~" : "qel.ini";
      if (!fs::exists(home_.file(name)) || home_.read(name).empty()) continue;
      const auto kind = static_cast<ini_damage::Damage>(1 + Pick(ini_damage::kDamages - 1));
      std::string what;
      home_.write(name, ini_damage::Damaged(home_.read(name), kind, rng_, what));
      log_ += " damage " + name + " (" + what + ")";
    }
    return Restart("start on the damage");
  }

  // shows: a file told of users; files: their bytes, as the start found them.
  std::map<char, std::string> CheckRule(const Table& truth, bool shows, const std::string& files,
                                        const std::string& box) {
    std::map<char, std::string> why;
    auto Broke = [&why](char rule, const std::string& text) { why.emplace(rule, text); };
    const std::vector<USER> now = RealUsers();
    const bool locked = SettingsNotReadWhole();
    if (shows && (CurrentUserIndex() == 0 || RequirePrivilege(1, true) || (now.empty() && !locked)))
      Broke('a', "a door is open (users " + std::to_string(now.size()) + ")");
    const bool unreadTold = box.find("Unreadable in") != std::string::npos;
    for (const ModelUser& m : truth) {
      const USER* u = nullptr;
      for (const USER& w : now)
        if (w.name == m.name) u = &w;
      if (!u) {
        // A user whose name no file holds any more cannot be named.
        if (!NamedIn(box, m.name) && !unreadTold && NamedIn(files, m.name)) Broke('c', m.name + " lost without a word");
        continue;
      }
      if (verify_("", u->pass)) Broke('b', m.name + " in with an empty password");
      bool stale = false;
      for (const std::string& old : m.older) stale = stale || (old != m.password && verify_(old, u->pass));
      if (stale && !NamedIn(box, m.name)) Broke('b', m.name + " in with a password not his latest, untold");
      if ((u->PrivIndex != m.level || u->time != m.time) && !NamedIn(box, m.name))
        Broke('d', m.name + " with other rights, untold");
    }
    for (const USER& u : now)
      if (!Find(truth, u.name) && !NamedIn(box, u.name)) Broke('e', u.name + " back in, untold");
    return why;
  }
  // Each user the box names differs somewhere: from the model, or between
  // the table now in use and a file as the start found it.
  void CheckToldNames(const std::string& box, const std::vector<const IniLook*>& files) {
    const std::vector<USER> now = RealUsers();
    auto same = [](const USER* x, const USER* y) {
      return x && y && x->pass == y->pass && x->PrivIndex == y->PrivIndex && x->time == y->time;
    };
    auto in = [](const std::vector<USER>& users, const std::string& name) -> const USER* {
      for (const USER& u : users)
        if (u.name == name) return &u;
      return nullptr;
    };
    // The lines that tell a difference ("As qel.ini holds them" only says
    // where users were read from).
    std::string told;
    for (size_t at = 0; at < box.size();) {
      const size_t end = std::min(box.find('\n', at), box.size());
      const std::string line = box.substr(at, end - at);
      if (line.rfind("Not in", 0) == 0 || line.rfind("Held otherwise", 0) == 0) told += line + "\n";
      at = end + 1;
    }
    for (const char* name : kNames) {
      if (!NamedIn(told, name)) continue;
      const USER* used = in(now, name);
      const ModelUser* m = Find(saved_, name);
      bool differs = !m != !used || (m && used && (m->level != used->PrivIndex || m->time != used->time));
      if (either_) differs = differs || !Find(*either_, name) != !used;
      for (const IniLook* f : files) differs = differs || (!f->unreadable && !same(in(f->users, name), used));
      if (!differs) Broke('t', std::string(name) + " told of, though nothing of his differs");
    }
  }

  // The program's table is what holds from now on: each user's password is
  // whichever of his that still works.
  void Resync() {
    Table next;
    for (const USER& u : RealUsers()) {
      ModelUser m{u.name, "", u.PrivIndex, u.time, {}};
      std::vector<std::string> tried;
      auto add = [&tried](const ModelUser& was) {
        tried.insert(tried.end(), was.older.begin(), was.older.end());
        tried.push_back(was.password);
      };
      if (const ModelUser* was = Find(saved_, u.name)) add(*was);
      for (const ModelUser& r : removed_)
        if (r.name == u.name) add(r);
      for (const std::string& p : tried)
        if (!p.empty() && verify_(p, u.pass)) m.password = p;
      for (const std::string& p : tried)
        if (p != m.password && !p.empty()) m.older.push_back(p);
      next.push_back(m);
    }
    saved_ = held_ = next;
  }

  TempHome& home_;
  std::mt19937& rng_;
  std::vector<std::string>& messages_;
  std::function<bool(const std::string&, const std::string&)> verify_;
  Table saved_, held_, removed_;
  std::optional<Table> either_;  // the table before a save a crash cut short
  std::string log_;
  int serial_ = 0;
};

}  // namespace

TEST_F(SettingsHistory, GeneratedHistoriesKeepEveryUserAndOpenNoDoor) {
  const unsigned kSeed = 7301;
  const int kHistories = 300;
  std::mt19937 rng(kSeed);
  std::map<char, int> broken;
  std::map<char, std::string> first;
  int lockedDown = 0, steps = 0;
  for (int index = 0; index < kHistories; ++index) {
    Clear();
    History h(home, rng, Messages(), [this](const std::string& t, const std::string& s) { return Verify(t, s); });
    h.Restart("first start");
    const int length = 5 + std::uniform_int_distribution<int>(0, 25)(rng);
    bool running = true;
    for (int step = 0; step < length && running; ++step, ++steps) running = h.Step();
    if (!running) ++lockedDown;
    for (const auto& [rule, count] : h.broken) {
      broken[rule] += 1;
      if (!first.count(rule))
        first[rule] = "seed " + std::to_string(kSeed) + " history " + std::to_string(index) + ":" + h.first.at(rule);
    }
  }
  std::printf("[          ] %d histories, %d steps, %d ended locked down\n", kHistories, steps, lockedDown);
  for (const auto& [rule, count] : broken)
    ADD_FAILURE() << "(" << rule << ") broken in " << count << " histories; first: " << first[rule];
}

namespace {

class SettingsCases : public SettingsHistory {
 protected:
  // A first start, then the users added in the window as an Administrator.
  void AddInWindow(const std::vector<USER>& users) {
    Clear();
    ASSERT_TRUE(LoadSaveIni(Direction::Load));
    for (const USER& u : users) {
      if (CountRealUsers() > 0) LogOnUser(FindNamedUser("chief"));
      ASSERT_TRUE(ApplyUserChange(u.name, u.pass, u.pass, u.pass, u.PrivIndex, u.time)) << u.name;
    }
    Messages().clear();
  }
  std::string Box() const {
    std::string box;
    for (const std::string& m : Messages()) box += m + "\n";
    return box;
  }
  void Restart() {
    Messages().clear();
    ResetUsers();
    ASSERT_TRUE(LoadSaveIni(Direction::Load));
  }
  // Nobody at the desk or through the web server without a login.
  void ExpectNoDoor() {
    EXPECT_EQ(CurrentUserIndex(), 1);
    EXPECT_FALSE(RequirePrivilege(1, true));
    EXPECT_TRUE(CountRealUsers() > 0 || SettingsNotReadWhole());
  }
  static std::string CutBefore(const std::string& text, const std::string& at) { return text.substr(0, text.find(at)); }
};

const USER kChief{"chief", "chief-secret", kPrivAdministrator, 30};
const USER kAnn{"ann", "ann-secret", 1, 0};

}  // namespace

TEST_F(SettingsCases, TheFirstUserOutlivesACutOrAnEmptiedFile) {
  for (const bool empty : {false, true}) {
    SCOPED_TRACE(empty ? "qel.ini emptied" : "qel.ini cut before [Users]");
    AddInWindow({kChief});
    // Both files hold him once the window has closed.
    EXPECT_NE(home.read("qel.ini~").find("users=1,"), std::string::npos);
    const std::string ini = home.read("qel.ini");
    home.write("qel.ini", empty ? std::string() : CutBefore(ini, "[Users]"));
    Restart();
    ExpectNoDoor();
    EXPECT_FALSE(SettingsNotReadWhole());
    ASSERT_EQ(CountRealUsers(), 1);
    EXPECT_EQ(LoginNamedUser("chief", "chief-secret"), kLoginDone);
    EXPECT_NE(Box().find("qel.ini~, which is whole, are used."), std::string::npos) << Box();
  }
}

TEST_F(SettingsCases, AKeptCopyWithFewerUsersThanTheCutFileGaveLocksTheRunDown) {
  // qel.ini~ as a save of the first user used to leave it: the empty table.
  AddInWindow({});
  const std::string none = home.read("qel.ini");
  AddInWindow({kChief});
  home.write("qel.ini", CutBefore(home.read("qel.ini"), "[Users]"));
  home.write("qel.ini~", none);
  Restart();
  ExpectNoDoor();
  EXPECT_TRUE(SettingsNotReadWhole());
  EXPECT_NE(Box().find("qel.ini~ holds fewer users than qel.ini gave."), std::string::npos) << Box();
  EXPECT_NE(Box().find("Unreadable in qel.ini: 1 user."), std::string::npos) << Box();
  // Nothing is written over either file.
  EXPECT_EQ(home.read("qel.ini~"), none);
}

TEST_F(SettingsCases, ARemovedUserStaysRemovedOrIsNamed) {
  AddInWindow({kChief, kAnn});
  const std::string withAnn = home.read("qel.ini");
  LogOnUser(FindNamedUser("chief"));
  ASSERT_TRUE(DeleteNamedUser("ann", "ann-secret"));
  home.write("qel.ini", "");
  Restart();
  ExpectNoDoor();
  EXPECT_EQ(FindNamedUser("ann"), -1);
  // A kept copy from before the removal brings her back only by name.
  home.write("qel.ini", "");
  home.write("qel.ini~", withAnn);
  Restart();
  ASSERT_NE(FindNamedUser("ann"), -1);
  EXPECT_NE(Box().find("Not in qel.ini: ann, chief."), std::string::npos) << Box();
}

TEST_F(SettingsCases, TwoDamagesThatLookHandMadeDoNotStandForTheUsersOfAWholeCopy) {
  AddInWindow({kChief, kAnn});
  const std::string ini = home.read("qel.ini"), kept = home.read("qel.ini~");
  // The program's first line deleted, and a cut before ann's lines.
  const std::string damaged = CutBefore(ini.substr(ini.find("\r\n") + 2), "U3_name");
  home.write("qel.ini", damaged);
  Restart();
  ExpectNoDoor();
  EXPECT_EQ(CountRealUsers(), 2);
  EXPECT_NE(Box().find("does not hold the users of qel.ini~"), std::string::npos) << Box();
  EXPECT_NE(Box().find("Not in qel.ini: chief."), std::string::npos) << Box();
  EXPECT_EQ(home.read("qel.ini~"), kept);
}

TEST_F(SettingsCases, BlanksAroundEqualsAreNoDamageAndAUserReadWithoutHisLineIsNamed) {
  const std::string init = "[Init]\r\nQELfile=configs\\plant.qel\r\nSYSLOG=log_files\\qel.log\r\nTab = 3\r\n";
  const std::string users = "[Users]\r\nU2_name=chief\r\nU2_pass=" + HashPassword("chief-secret") +
                            "\r\nU2_PrivIndex=4\r\nU3_name=ann\r\nU3_pass=" + HashPassword("ann-secret") +
                            "\r\nU3_PrivIndex = 3\r\n";
  // Both files so: neither is damage, nothing is locked down.
  Clear();
  home.write("qel.ini", init);
  home.write("qel.ini~", init);
  Restart();
  EXPECT_FALSE(SettingsNotReadWhole());
  EXPECT_TRUE(Messages().empty()) << Box();
  EXPECT_EQ(CurrentPage, 1);  // not its key: the default
  EXPECT_NE(home.read("qel.ini").find("\r\nTab = 3\r\n"), std::string::npos);
  Clear();
  home.write("qel.ini", init + users);
  Restart();
  EXPECT_FALSE(SettingsNotReadWhole());
  ASSERT_EQ(CountRealUsers(), 2);
  EXPECT_EQ(UserTable[FindNamedUser("ann")].PrivIndex, 0);
  EXPECT_NE(Box().find("qel.ini line 11 is not read (blanks around \"=\")"), std::string::npos) << Box();
  EXPECT_NE(Box().find("Taken without it: ann."), std::string::npos) << Box();
  EXPECT_EQ(home.read("qel.ini").find("U3_PrivIndex = 3"), std::string::npos);
}

TEST_F(SettingsCases, FilesReadableByOthersAreMadePrivateAtStartEvenLockedDown) {
  AddInWindow({kChief});
  for (const char* name : {"qel.ini", "qel.ini~"}) {
    home.write(name, CutBefore(home.read(name), "U2_pass"));
    chmod(home.file(name).c_str(), 0644);
  }
  Restart();
  EXPECT_TRUE(SettingsNotReadWhole());
  for (const char* name : {"qel.ini", "qel.ini~"}) {
    struct stat st;
    ASSERT_EQ(stat(home.file(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
}

TEST_F(SettingsCases, TheCopyGivenToOthersCarriesNoCheckOfThePasswords) {
  AddInWindow({kChief});
  const std::string ini = home.read("qel.ini");
  const std::string served = WithoutIniCheck(ini);
  ASSERT_NE(ini.find("[Check]\r\nUsers=1 "), std::string::npos);
  EXPECT_EQ(served, ini.substr(0, ini.rfind("[Check]")) + "[Check]\r\nUsers=\r\n");
  EXPECT_EQ(WithoutIniCheck("[check]\nUsers=1 ab\r[Init]\nTab=1"), "[check]\nUsers=\r[Init]\nTab=1");
}

TEST_F(SettingsCases, SavesKilledAtAnyMomentLeaveBothFilesWhole) {
  const unsigned kSeed = 7302;
  const int kKills = 40;
  AddInWindow({kChief, kAnn});
  std::mt19937 rng(kSeed);
  int inside = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    SCOPED_TRACE("seed " + std::to_string(kSeed) + " kill " + std::to_string(kill));
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Saves for ever, each of them with other users than the one before.
      close(ready[0]);
      (void)!write(ready[1], "r", 1);
      for (int n = 0;; ++n) {
        UserTable[kFirstRealUser + 1].time = n % 1440;
        LoadSaveIni(Direction::Save);
      }
    }
    close(ready[1]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 40000)(rng)));
    ::kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    // Killed inside a save: its temporary file is there.
    for (const auto& e : fs::directory_iterator(home.os()))
      inside += e.path().filename().string().find(".tmp" + std::to_string(child)) != std::string::npos ? 1 : 0;
    for (const char* name : {"qel.ini", "qel.ini~"}) {
      const IniLook look = LookAtIni(name);
      EXPECT_TRUE(look.Good()) << name << ": " << look.Why();
      ASSERT_EQ(look.users.size(), 2u) << name;
    }
  }
  std::printf("[          ] %d kills, %d inside a save\n", kKills, inside);
  Restart();
  EXPECT_TRUE(Messages().empty()) << Box();
  EXPECT_EQ(CountRealUsers(), 2);
  for (const auto& e : fs::directory_iterator(home.os()))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}
