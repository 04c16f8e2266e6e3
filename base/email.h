// The e-mail queue and sender, and the settings of qel.ini [Email].
#pragma once
#include <string>

#include "base/locks.h"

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

// ---- the e-mail queue (push side) ----

// One queued e-mail to one recipient; owned by the queue until the sender
// pops it. Every text is the item's own copy.
struct Email_Q_Item : QueueItem {
  std::string to;
  std::string from;
  std::string subject;
  std::string body;
  int retries = 0;  // failed web mail attempts so far
};

// Filled by QueueEmail, emptied by the e-mail sender; push and pop under ListLock.
extern LockedQueue EmailQueue;

// Splits the to list at ';' and queues one item per recipient: an empty
// sender takes the [Email] from setting, an empty subject or body "QEL".
// Empty parts of the list (";;", a trailing ';') queue nothing. Returns the
// number of items queued. Any thread.
int QueueEmail(const std::string& toList, const std::string& from, const std::string& subject,
               const std::string& body);
// Drops every queued e-mail (tests, shut-down).
void ClearEmailQueue();
