#include "base/sms.h"

// Placeholder until the SMS sender exists.
void StopSms() {}
