// The SMS modem sender.
#pragma once

// Stops the SMS worker and waits for it.
void StopSms();
