// The event sections of the QEL file ([event0], [event1], ...) and the
// events part of the HTML summary sheet. Main thread.
#pragma once
#include <string>

class Db;
class Ev;

// Every event present in the table, in index order, as event0, event1, ...
void SaveEvents(Db& db);
// Deletes every event, then reads event0, event1, ... up to the first missing
// section (at most 2100).
void LoadEvents(Db& db);
// Reads section k (already selected) into the edit copy and commits it when
// it is in use.
void ReadEventSection(Db& db, int k);

// "<H2>Events System</H2>" and every event in use. Every inserted text is
// HTML-escaped.
void WriteEventsHtml(std::string& html);
void WriteEventHtml(const Ev& ev, std::string& html);
