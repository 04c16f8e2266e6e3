// The SMS modem sender and the table of SMS service centres (qel.ini [SMS]).
#pragma once
#include <functional>
#include <string>

#include "base/messaging/presets.h"

#include "base/files/direction.h"

class Db;

// The SMS worker lives in the layer that owns the serial ports, which fills
// these in once at start-up. QueueSms starts the worker; StopSms stops it.
struct SmsWorkerHooks {
  // Starts the worker unless it runs.
  std::function<void()> start;
  // Stops the worker and joins it.
  std::function<void()> stop;
};
SmsWorkerHooks& SmsWorker();
// Stops the SMS worker and joins it (shut-down, before the ports close).
void StopSms();
// "SMS: " + text to the system log, or to the debug log.
void SmsLog(const std::string& text, bool toSystemLog = true);
// "+" and digits only: nothing else may reach an AT command.
bool ValidSmsNumber(const std::string& number);

// One service centre: its name and its number in international form.
struct smsc {
  std::string name;
  std::string number;
};

constexpr int kSmscEntries = 8;

// 8 entries filled from entry 0 upward without gaps, and the low-balance
// threshold. Changed and read under ListLock (the SMS worker reads numbers).
struct SmscTableRec {
  smsc entries[kSmscEntries];
  double LowBalanceThreshold = 0.0;
};
extern SmscTableRec SmscTable;

// The number of the first entry with that name, "+44" when none has it.
std::string SmscNumberOf(const std::string& name);
// The name of the first entry with that number, "" when none has it.
std::string SmscNameOf(const std::string& number);
double SmsLowBalanceThreshold();

// The table used when qel.ini has no [SMS] section.
void SetDefaultSmscTable();
// [SMS]: "SMSC%d" and "SMSCN%d" for 0..7 (all written, empty ones too) and
// "Low_Balance_Theshold".
void LoadSaveSmsSettings(Direction direction, Db& db);

// ---- the SMS queue (push side) ----

// The SMS part of an effect: the service centre's name and the destination
// numbers, ';'-separated.
struct sms {
  std::string SMSC;
  std::string Dest;
};

// One queued message: copies of the effect's serial record (COM number,
// name, message text) and of its sms record, so the event may change or go
// before the message is sent.
struct SmsRequest {
  ::serial serial;
  ::sms sms;
};

constexpr int kSmsQueueSlots = 10;

// Copies both records into the first free slot and starts the worker; false
// (the request dropped, logged) when all 10 are taken. Any thread; the slots
// are changed under ListLock.
bool QueueSms(const ::serial& serialRecord, const ::sms& smsRecord);
// The sender's side: takes slot 0 and moves the others up; false when empty.
bool TakeSmsRequest(SmsRequest& request);
int SmsQueueLength();
// A copy of slot i (0 is the next to send); false for a free slot.
bool PeekSmsRequest(int slot, SmsRequest& request);
void ClearSmsQueue();
