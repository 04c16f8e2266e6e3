// How far qel.ini (or its kept copy qel.ini~) can be trusted.
//
// The program writes the file with a first line that names it as its own
// (a comment, with the number of users) and ends it with a [Check] section
// that holds the number of users and a digest of their values. A file that
// has neither was made by hand or by an older version and is read as ever.
// A file of the program's own without its [Check] section was cut short; one
// whose users do not match the digest was changed since it was written. Older
// versions read neither line: one is a comment, the other a section they
// never ask for.
#pragma once
#include <string>
#include <vector>

#include "base/files/dbcheck.h"
#include "base/users/users.h"

class Db;

struct IniLook {
  std::string path;
  bool exists = false;
  bool unreadable = false;  // there, but it could not be read
  std::string why;          // why it could not be read
  std::string text;         // its bytes
  // Missing, 0 bytes, or no more than the start of the program's first line.
  bool empty = false;
  bool marker = false;   // the program's first line
  int markerUsers = -1;  // the number it gives; -1 when it cannot be read
  bool check = false;    // a [Check] section
  bool checkValid = false;
  int checkUsers = -1;
  bool usersVerified = false;  // the users read are those the digest was made of
  std::vector<USER> users;     // as read, in file order
  DbTextCheck lines;           // lines that are no key=value, header or comment

  // Read as it stands: every line readable, and either checked and its users
  // verified, or a file of hand or of an older version.
  bool Good() const;
  // Whatever is left of it may have held users.
  bool MayHoldUsers() const;
  // The most users it shows it held: those read, or the number its first
  // line or its [Check] section gives.
  int ClaimedUsers() const;
  // What is wrong with it ("was cut short ..."), empty when Good.
  std::string Why() const;
};

IniLook LookAtIni(const std::string& path);

// The first line the program writes and the [Check] section it ends with.
void PutIniMarker(Db& db, int users);
void PutIniCheck(Db& db, const std::vector<USER>& users);
// Reader: the [Check] section's value, so that it counts as taken.
void TakeIniCheck(Db& db);
// The line number (from 1) of the program's first line in the text; 0 when
// it has none.
int IniMarkerLine(const std::string& text);
bool IsIniMarker(const std::string& line);
// The text with the values of its [Check] section left out, for a copy
// given to others: the digest is made from the stored passwords.
std::string WithoutIniCheck(const std::string& text);
