// The e-mail queue and sender, and the settings of qel.ini [Email].
#pragma once
#include <cstdint>
#include <ctime>
#include <string>

#include "base/system/locks.h"

#include "base/files/direction.h"

class Db;

struct EmailSettingsRec {
  std::string SMTP;  // host, or host ":" port
  std::string username;
  std::string password;  // never logged
  std::string from;      // sender used when a caller gives none
  bool authenticate = false;
  bool WebService = false;
  // The web mail site, e.g. "https://mail.example.org"; empty (the default)
  // means web mail never contacts anyone.
  std::string WebServiceSite;
};

// A copy of the settings, safe from any thread (the sender reads them on its own).
EmailSettingsRec GetEmailSettings();
// New settings start a sending pass at once (EmailSenderTryNow).
void SetEmailSettings(const EmailSettingsRec& settings);

// The [Email] section: SMTP, username, password, from, authenticate,
// WebService, WebServiceSite. Reading a file without the section leaves the settings as they are.
void LoadSaveEmailSettings(Direction direction, Db& db);

// ---- the e-mail queue (push side) ----

// One queued e-mail to one recipient; owned by the queue until the sender
// pops it. Every text is the item's own copy.
struct Email_Q_Item : QueueItem {
  std::string to;
  std::string from;
  std::string subject;
  std::string body;
  int retries = 0;    // failed web mail attempts so far
  time_t queued = 0;  // when QueueEmail took it: the Date header
  // A recipient the server refused for now (4xx): how often, since when
  // (steady ms) and not again before (steady ms).
  int refusals = 0;
  int64_t firstRefusedMs = 0;
  int64_t retryAtMs = 0;
  // Tried before its retryAtMs because the user asked (Apply, Test): a
  // refusal then neither counts nor moves the next try.
  bool early = false;
};

// A recipient refused for now is given up, like one refused for good, after
// this many refusals at its own times (those of early tries not counted) or
// EmailTimings::refusedForMs after the first.
constexpr int kEmailRefusalLimit = 20;

// Logged once while mail waits for a web mail site, and shown by Apply.
constexpr const char* EMAIL_NO_WEB_SITE = "Email: WebService is ticked but no site is set";

// Filled by QueueEmail, emptied by the e-mail sender; push and pop under ListLock.
extern LockedQueue EmailQueue;

// At most this many e-mails wait; a new one beyond drops the oldest (logged).
constexpr int kEmailQueueLimit = 1000;

// Splits the to list at ';' and queues one item per recipient: an empty
// sender takes the [Email] from setting, an empty subject or body "QEL".
// Empty parts of the list (";;", a trailing ';') queue nothing; a list with
// no recipient at all is logged. Starts the e-mail sender on first use.
// Returns the number of items queued. Any thread.
int QueueEmail(const std::string& toList, const std::string& from, const std::string& subject, const std::string& body);
// QueueEmail, then a sending pass at once: the test e-mail must not wait out
// the back-off of earlier failures.
int QueueTestEmail(const std::string& to, const std::string& from, const std::string& subject, const std::string& body);
// Drops every queued e-mail (tests, shut-down).
void ClearEmailQueue();

// ---- the e-mail sender ----

// Starts the sender thread unless it runs (QueueEmail does this); false when
// it could not be created ("Failed to create Email thread", first time only).
bool StartEmail();
// Stops the sender and joins it: a transfer in hand is aborted, items still
// queued stay queued. A later QueueEmail starts it again unless the program
// is shutting down.
void StopEmail();
bool EmailSenderRunning();
// Items not sent yet: those queued, the one the sender holds and those
// refused for now that wait for another try.
int EmailsWaiting();
// Forgets the back-off of failed connections and tries recipients refused
// for now once more: the next pass starts at once (new settings, a test
// e-mail). A refusal in that try is not counted toward kEmailRefusalLimit,
// so clicks cannot use up a mail's tries.
void EmailSenderTryNow();

// Tests: time-outs and pauses in ms. Defaults: SMTP connect 10 000 and
// whole message 60 000; back-off after a failed connect 30 000 doubling to
// 300 000; a recipient refused for now is tried again after 60 000 doubling
// to 2 hours, for at most 24 hours; web mail: 500 without a free HTTP slot,
// 5000 between tries.
struct EmailTimings {
  long connectMs = 10000;
  long messageMs = 60000;
  int backoffFirstMs = 30000;
  int backoffMaxMs = 300000;
  int64_t refusedFirstMs = 60000;
  int64_t refusedMaxMs = int64_t{2} * 3600 * 1000;
  int64_t refusedForMs = int64_t{24} * 3600 * 1000;
  int noSlotMs = 500;
  int webRetryMs = 5000;
};
void SetEmailTimings(const EmailTimings& timings);
// Tests: the CA file trusted for STARTTLS and smtps ("" the system's).
void SetEmailCaFile(const std::string& path);

// ---- message texts (exposed for tests) ----

// The text with each run of CR and LF made one space (header fields come
// from events and scripts, and must not start new header lines).
std::string HeaderSafe(const std::string& text);
// The Date header's form of a time: "Wed, 16 Dec 2026 10:43:43 +0000", local.
std::string RfcDate(time_t when);
// Printable ASCII as it is; anything else as RFC 2047 encoded words
// (UTF-8, base 64), folded so no line passes 76 characters.
std::string EncodeHeaderText(const std::string& text);
// The address for the envelope: what stands inside <...>, else the whole
// text, blanks and CR/LF removed.
std::string EnvelopeAddress(const std::string& text);
// The whole message as sent: headers (Date, From, To, Subject, X-Mailer,
// MIME) and the body with CR LF line ends.
std::string BuildEmailMessage(const Email_Q_Item& item, const std::string& date);
// The web mail site as it is asked: blanks around it and trailing '/' cut;
// "" when none is set.
std::string WebMailSite(const std::string& site);
// site + "/qel/mail.php?to=..&from=..&subject=..&body=.." (each encoded
// whole, to, from and subject made HeaderSafe first); "" without a site.
std::string WebMailUrl(const std::string& site, const Email_Q_Item& item);
