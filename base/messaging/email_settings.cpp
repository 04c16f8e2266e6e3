/*
 * Keeps the mail settings in one record behind a lock and moves them to or from the "Email"
 * section of a Db. Loading ends in SetEmailSettings, so it prompts the mail sender just as a
 * direct change does.
 */
#include "base/messaging/email.h"
#include "base/files/db.h"

#include <mutex>

namespace {
std::mutex g_lock;
EmailSettingsRec g_settings;
}  // namespace

EmailSettingsRec GetEmailSettings() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_settings;
}

void SetEmailSettings(const EmailSettingsRec& settings) {
  {
    // The block ends the lock before EmailSenderTryNow runs, so a GetEmailSettings call made from
    // there would not deadlock on g_lock.
    std::lock_guard<std::mutex> lock(g_lock);
    g_settings = settings;
  }
  // A mended server or setting is tried now, not after the back-off.
  EmailSenderTryNow();
}

void LoadSaveEmailSettings(Direction direction, Db& db) {
  const bool read = direction == Direction::Load;
  const bool found = db.SelectSection("Email");
  if (read) {
    // Without the section the settings in force stay, and the sender is not prompted.
    if (!found) return;
    EmailSettingsRec s;
    s.SMTP = db.GetString("SMTP");
    s.username = db.GetString("username");
    s.password = db.GetString("password");
    s.from = db.GetString("from");
    s.authenticate = db.GetBool("authenticate", false);
    s.WebService = db.GetBool("WebService", false);
    s.WebServiceSite = db.GetString("WebServiceSite");
    SetEmailSettings(s);
    return;
  }
  const EmailSettingsRec s = GetEmailSettings();
  db.PutString("SMTP", s.SMTP);
  db.PutString("username", s.username);
  db.PutString("password", s.password);
  db.PutString("from", s.from);
  db.PutBool("authenticate", s.authenticate);
  db.PutBool("WebService", s.WebService);
  db.PutString("WebServiceSite", s.WebServiceSite);
}
