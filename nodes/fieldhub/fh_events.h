// What the Fieldhub driver needs of the event subsystem above it: the codec
// of the node's own event records. The events layer installs it at start-up;
// until then no event is read or written and none is locked.
#pragma once
#include <string>

struct FieldhubEventHooks {
  // Reads the records of an 'E' reply body from event `first` on; gives the
  // number after the last one read.
  int (*decode)(int node, const std::string& body, int first) = nullptr;
  // The command 19 record of the node's event 0..31.
  std::string (*encode)(int node, int number) = nullptr;
  // True while an events editor is open.
  bool (*locked)() = nullptr;
  // Deletes the program's copies of the node's events.
  void (*forget)(int node) = nullptr;
};

void SetFieldhubEventHooks(const FieldhubEventHooks& hooks);

int DecodeNodeEvents(int node, const std::string& body, int first);
std::string EncodeNodeEvent(int node, int number);
bool NodeEventsLocked();
void ForgetNodeEvents(int node);
