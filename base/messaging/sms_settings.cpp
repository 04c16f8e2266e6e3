/*
 * Holds the service-centre table shared by the look-ups, the defaults and the [SMS] section.
 * Loading fills a local table and assigns it in one step, and saving writes from a copy, so
 * ListLock is not held during the db calls and readers never see a half-loaded table.
 */
#include "base/messaging/sms.h"
#include "base/files/db.h"
#include "base/system/locks.h"

SmscTableRec SmscTable;

namespace {
const smsc kDefaultCentres[kSmscEntries] = {
    {"Vodafone UK", "+447785016005"},     {"T-Mobile UK", "+44802000332"},
    {"Virgin UK", "+447958879890"},       {"Orange UK", "+44973100973"},
    {"O2 UK1", "+447802092035"},          {"O2 UK2", "+447802000332"},
    {"Airtel Nigeria", "+2347014371528"}, {"", ""},
};
}  // namespace

std::string SmscNumberOf(const std::string& name) {
  ListLockGuard lock;
  for (const smsc& e : SmscTable.entries)
    if (!e.name.empty() && e.name == name) return e.number;
  return "+44";
}

std::string SmscNameOf(const std::string& number) {
  ListLockGuard lock;
  for (const smsc& e : SmscTable.entries)
    if (!e.name.empty() && e.number == number) return e.name;
  return "";
}

double SmsLowBalanceThreshold() {
  ListLockGuard lock;
  return SmscTable.LowBalanceThreshold;
}

void SetDefaultSmscTable() {
  ListLockGuard lock;
  for (int i = 0; i < kSmscEntries; ++i) SmscTable.entries[i] = kDefaultCentres[i];
  SmscTable.LowBalanceThreshold = 0.0;
}

void LoadSaveSmsSettings(Direction direction, Db& db) {
  const bool read = direction == Direction::Load;
  const bool found = db.SelectSection("SMS");
  if (read) {
    // Only a missing section brings in the defaults; a section that exists replaces the whole
    // table, even if its entries are blank.
    if (!found) {
      SetDefaultSmscTable();
      return;
    }
    SmscTableRec table;
    for (int i = 0; i < kSmscEntries; ++i) {
      table.entries[i].name = db.GetString("SMSC" + std::to_string(i));
      table.entries[i].number = db.GetString("SMSCN" + std::to_string(i));
    }
    // This key must match the one written below letter for letter, or a stored threshold would
    // read back as 0.0.
    table.LowBalanceThreshold = db.GetDouble("Low_Balance_Theshold", 0.0);
    ListLockGuard lock;
    SmscTable = table;
    return;
  }
  SmscTableRec table;
  {
    ListLockGuard lock;
    table = SmscTable;
  }
  for (int i = 0; i < kSmscEntries; ++i) {
    db.PutString("SMSC" + std::to_string(i), table.entries[i].name);
    db.PutString("SMSCN" + std::to_string(i), table.entries[i].number);
  }
  db.PutDouble("Low_Balance_Theshold", table.LowBalanceThreshold);
}
