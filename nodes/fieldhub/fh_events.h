// What the Fieldhub driver needs of the event subsystem above it: the codec
// of the node's own event records. The events layer installs it at start-up;
// until then no event is read or written and none is locked.
#pragma once
#include <functional>
#include <string>

struct FieldhubEventHooks {
  // Reads the records of an 'E' reply body from event `first` on; gives the
  // number after the last one read.
  std::function<int(int node, const std::string& body, int first)> decode;
  // The command 19 record of the node's event 0..31.
  std::function<std::string(int node, int number)> encode;
  // True while an events editor is open.
  std::function<bool()> locked;
  // Deletes the program's copies of the node's events.
  std::function<void(int node)> forget;
  // Sets the copies aside while a transfer brings new ones; at its end they
  // are deleted, or put back in place of what came (restore).
  std::function<void(int node)> park;
  std::function<void(int node, bool restore)> unpark;
};
FieldhubEventHooks& FieldhubEvents();

int DecodeNodeEvents(int node, const std::string& body, int first);
std::string EncodeNodeEvent(int node, int number);
bool NodeEventsLocked();
void ForgetNodeEvents(int node);
void ParkFieldhubEvents(int node);
void UnparkFieldhubEvents(int node, bool restore);
