// The push side of the e-mail queue: what events, instruments and scripts
// hand to the e-mail sender.
#include "base/messaging/email.h"
#include "base/system/logs.h"

LockedQueue EmailQueue;

namespace {

// Keeps the queue within its limit by dropping the oldest items; a server
// that stays away must not make the queue grow without end.
void DropOverflow() {
  for (;;) {
    Email_Q_Item* dropped = nullptr;
    {
      ListLockGuard lock;
      if (QueueLength(EmailQueue) <= kEmailQueueLimit) return;
      dropped = QueuePopAs<Email_Q_Item>(EmailQueue);
    }
    if (!dropped) return;
    LogSystem("Email queue full: dropped Email to: " + dropped->to + " Subject: " + dropped->subject);
    delete dropped;
  }
}

}  // namespace

int QueueEmail(const std::string& toList, const std::string& from, const std::string& subject,
               const std::string& body) {
  const std::string sender = from.empty() ? GetEmailSettings().from : from;
  const std::string& s = subject.empty() ? std::string("QEL") : subject;
  const std::string& b = body.empty() ? std::string("QEL") : body;
  int queued = 0;
  size_t start = 0;
  while (start <= toList.size()) {
    size_t stop = toList.find(';', start);
    if (stop == std::string::npos) stop = toList.size();
    if (stop > start) {
      auto* item = new Email_Q_Item;
      item->to = toList.substr(start, stop - start);
      item->from = sender;
      item->subject = s;
      item->body = b;
      item->queued = time(nullptr);
      QueuePush(EmailQueue, item);
      ++queued;
    }
    start = stop + 1;
  }
  if (queued == 0) {
    LogSystem("Email without a recipient not sent, Subject: " + s);
    return 0;
  }
  DropOverflow();
  StartEmail();
  return queued;
}

int QueueTestEmail(const std::string& to, const std::string& from, const std::string& subject,
                   const std::string& body) {
  const int queued = QueueEmail(to, from, subject, body);
  if (queued > 0) EmailSenderTryNow();
  return queued;
}

void ClearEmailQueue() {
  for (;;) {
    QueueItem* item = QueuePop(EmailQueue);
    if (!item) break;
    delete static_cast<Email_Q_Item*>(item);
  }
}
