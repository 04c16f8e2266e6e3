// Message presets: kept by a Fieldhub node's configuration mirror and copied
// into event effects and queued SMS requests.
#pragma once
#include <cstdint>
#include <string>

// A serial message preset (also used by event effects).
struct serial {
  uint16_t COM = 0xFFFF;
  std::string name;
  std::string msg;
};

// An e-mail or SMS message preset (also used by event effects).
struct em {
  uint8_t SMS = 0;  // 1 SMS, 0 e-mail
  uint8_t attach_event = 0;
  uint8_t attach_image = 0;
  std::string To_or_Phone;
  std::string From_or_SMSC;  // sender address, or the name of an SMS centre
  std::string subject;
  std::string body;
};
