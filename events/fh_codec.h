// The Fieldhub event codec: the text records of a Fieldhub node's own events,
// read from its 'E' replies and written back with command 19. Main thread.
#pragma once
#include <string>

// Reads the run of event records of an 'E' reply body into the copies of the
// node's events, starting at event `first`; gives the number after the last
// event read (first itself when none was read). Never reads past the body;
// a record cut short by its end is not committed and ends the run.
int DecodeFieldhubEvents(int node, const std::string& body, int first);
// The command 19 record of the node's event 0..31, beginning "eLLL"; the frame
// builder fills the three length digits.
std::string EncodeFieldhubEvent(int node, int number);
// 'E' for all seven days, '0'..'6' for exactly that one day (Sunday '0'),
// '!' for any other mask.
char FhDayCode(const char* days);
// True while an events editor is open: a node's events are not fetched then.
bool FieldhubEventsLocked();
// Deletes the program's copies of the node's events (configuration reset).
void ForgetFieldhubEvents(int node);

// Hands the codec to the Fieldhub driver (start-up, and tests that need it).
void InstallFieldhubEventCodec();
