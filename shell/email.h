// The e-mail queue and sender, and the settings of qel.ini [Email].
#pragma once
#include <string>

class Db;

struct EmailSettingsRec {
  std::string SMTP;      // host, or host ":" port
  std::string username;
  std::string password;  // never logged
  std::string from;      // sender used when a caller gives none
  bool authenticate = false;
  bool WebService = false;
};

// A copy of the settings, safe from any thread (the sender reads them on its own).
EmailSettingsRec GetEmailSettings();
void SetEmailSettings(const EmailSettingsRec& settings);

// The [Email] section: SMTP, username, password, from, authenticate,
// WebService. Reading a file without the section leaves the settings as they are.
void LoadSaveEmailSettings(bool read, Db& db);
