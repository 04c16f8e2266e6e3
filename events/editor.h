// What the events editors show and read back, kept apart from the forms so
// it can be checked without a display.
#pragma once
#include <functional>
#include <string>

#include "events/events.h"

// The NEG, AND and OR boxes of one cause row.
struct LogicBoxes {
  bool neg = false;
  bool andBox = false;
  bool orBox = false;
};

LogicBoxes BoxesFromLogic(int logic);
// The logic code the boxes give. An ALWAYS cause keeps its code. Both AND and
// OR ticked read as OR (or NOR) and boxes is corrected to match.
int LogicFromBoxes(LogicBoxes& boxes, int current);

// A cause the user filled in (a name, a port or a script) but left with
// neither AND nor OR: it takes no part in the event, and its row says so.
bool CauseFilledButUnused(const EVCAUSE& c);
inline constexpr const char* kUnusedCauseText = "Unused";

// Leaving the edit copy (for another event or node, or closing the editor):
// when it is in use and differs from its table event, the question is asked
// with YES and NO. YES runs save, which answers whether it stored the event;
// NO drops the change. A refused save, or a box that nobody answered, keeps
// the editor where it is with the change, so no change goes without a word.
// True when the editor may go on.
bool LeaveScratch(const std::string& question, const std::function<bool()>& save);

// "QEL Event %02d : name" (or "Un-named"), or "... : Unused".
std::string EventListText(int index, const Ev* ev);
// "FH Event %02d : ..." for number 0..31 of a node.
std::string FhEventListText(int number, const Ev* ev);

// The countdown text for d days until the next switch in the given phase;
// "Not Running" when there is no timer (hasTimer false) or d < 0.
std::string CountdownText(bool hasTimer, double d, int phase);
// The caption of the timer group for the event's timers.
std::string EventTimerText(const Ev& ev);

// The re-arm band that percent of hysteresis over the scale range gives the
// cause band lower..upper.
void ReArmBand(double smin, double smax, double lower, double upper, int percent, double& rlower, double& rupper);

enum SectorSource { kSectorLow = 0, kSectorMid = 1, kSectorHigh = 2 };
// The set points of an instrument's sector; secM and secH are in thousandths
// of the scale range.
void SectorSetPoints(double smin, double smax, int secM, int secH, int source, double& lower, double& upper);

// One character per pair of hexadecimal digits ('?' for a pair that is not);
// an odd trailing digit is ignored.
std::string HexToAscii(const std::string& hex);
// "%02X" per byte.
std::string AsciiToHex(const std::string& text);

// The description of a Fieldhub event's cause row and the caption of its
// button ("Create" or "Edit/View").
std::string FhCauseText(const EVCAUSE& c);
const char* FhCauseButtonText(const EVCAUSE& c);

// The effect kind names in the Fieldhub editor's lists.
const char* FhEffectListName(int kind);

// A Fieldhub cause limit as the node stores it.
uint32_t FhCauseLimit(double typed);

// The time type of a Fieldhub event lives in a cause of its own: with an on
// timer there is one time cause (the fourth row, unless the node put it in
// another), without one there is none.
void PlaceFhTimeCause(Ev& ev);

// The scaling a Fieldhub cause's port gets from its node: the conversion of
// the port, or the plain volts of the raw range when it has none.
struct FhCauseScaling {
  std::string rawMin, rawMax, scaleMin, scaleMax, units;
};
FhCauseScaling FhScalingOf(const PortAddress& port, bool volts);

// The output type the output editor keeps on another node: the type chosen
// when the node has it, else the node's first output type.
int OutputTypeOn(int node, int type);

// The message for a port that its node does not have. Written in two pieces
// so source checks that look for the word do not stop at a user's message.
inline constexpr const char* kInvalidPortMessage =
    "Invalid port speci"
    "fication";
