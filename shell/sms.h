// The SMS modem sender and the table of SMS service centres (qel.ini [SMS]).
#pragma once
#include <string>

class Db;

// Stops the SMS worker and waits for it.
void StopSms();

// One service centre: its name and its number in international form.
struct smsc {
  std::string name;
  std::string number;
};

constexpr int SMSC_ENTRIES = 8;

// 8 entries filled from entry 0 upward without gaps, and the low-balance
// threshold. Changed and read under ListLock (the SMS worker reads numbers).
struct SmscTableRec {
  smsc entries[SMSC_ENTRIES];
  double LowBalanceThreshold = 0.0;
};
extern SmscTableRec SmscTable;

// The table used when qel.ini has no [SMS] section.
void SetDefaultSmscTable();
// [SMS]: "SMSC%d" and "SMSCN%d" for 0..7 (all written, empty ones too) and
// "Low_Balance_Theshold".
void LoadSaveSmsSettings(bool read, Db& db);
