// What the properties editor decides without a display: which controls a
// kind uses, where the rows sit once the unused ones are closed up, and the
// rules by which the editor's fields become the instrument's settings.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "events/evrecord.h"
#include "nodes/ports.h"
#include "nodes/scaling.h"
#include "pages/instruments/gadget.h"

class COMMS;

// The editor's controls (and groups of them) that a kind may use.
enum PropControl : int {
  pcCaptionGBox,
  pcNodeGBox,
  pcURL,  // "URL" and "Internet"
  pcPingerGBox,
  pcScaleGBox,
  pcPrecision,
  pcUnits,
  pcParserFile,  // "Scale Script" and its buttons
  pcScaleGBox2,
  pcGraphGBox,
  pcTransparent,
  pcCentered,
  pcSysLog,
  pcEditable,
  pcGlyphFile,
  pcImageFile,  // Image_or_script_file, "Browse", "Edit"
  pcRefresh,
  pcClickScreen,
  pcNeedle,      // "Needle Colour", NeedleShape, SectorOffset, SectorWidth
  pcSectorGBox,  // and "Show"
  pcAlarmGBox,
  pcAlarmSectors,  // "Alarm Sector(s)" L M H
  pcTrackSector,   // "Background tracks Sector Colour"
  pcTrackLed,      // "Caption tracks LED colour", "LED Flash on Alarm"
  pcBeveled,
  pcSetColour,
  pcInnerColour,
  pcVideoSrc,
  pcRemark,  // "Remark", "Page", "Apply", "Close"
  kPropControls
};

// True when the kind uses the control (then it is enabled and shown).
bool PropertyShown(int kind, int control);
// "Volts" for the kind on a port of that type.
bool VoltsShown(int kind, int portType);
// The caption that differs by kind: pcBeveled "Beveled"/"Square",
// pcSetColour "Set Colour"/"Outer Colour"/"Bevel Colour", pcInnerColour
// "Inner Colour"/"Plot Colour", pcImageFile "Image File"/"Menu File"/
// "Control Script"; "" for other controls.
std::string PropertyCaption(int kind, int control);

// The rows of the window, top to bottom.
enum PropRow : int {
  prCaption,
  prNode,
  prUrl,
  prPinger,
  prScale,
  prScale2,
  prGraph,
  prChecks,
  prGlyph,
  prImage,
  prRefresh,
  prClick,
  prSector,
  prRemark,
  prAlarm,
  prTracking,
  prBottom,
  kPropRows
};
struct PropRowDesign {
  int top, height;
};
extern const PropRowDesign PropRowDesigns[kPropRows];

struct PropLayout {
  int top[kPropRows] = {};
  bool shown[kPropRows] = {};
  int beveledTop = 0;    // "Beveled" in the bottom row
  int windowHeight = 0;  // bottom of "Apply" + 44
};
// The design tops with every unused row closed up: an unused row takes the
// rows more than 10 pixels below it up by its height + 2.
PropLayout LayoutProperties(int kind);

// ---- scaling fields ----

// The raw and scale fields as read; NaN for a text that is no number.
struct ScaleFields {
  double rawMin = 0, rawMax = 0, scaleMin = 0, scaleMax = 0;
};
// The fields become a range: raw maximum above raw minimum (volts turned
// into counts first when volts is given), scale minimum below maximum. The
// raw values are truncated. rawBad / scaleBad name the pair at fault.
bool ReadScaleFields(const ScaleFields& f, bool volts, uint8_t portType, uint16_t node, ScaleRange& out, bool& rawBad,
                     bool& scaleBad);
// True for the kinds whose scale ends may be fractional: a chart, and the
// kinds whose value picks a caption, colour or picture (or a plotted place)
// rather than a point on a drawn scale. Their default ranges end at 1.9999
// or 2.9999, so that the raw maximum still picks the last state.
bool FractionalScaleAllowed(int kind);
// A range whose ends are not whole numbers made whole (a maximum equal to
// the minimum becomes minimum + 1); true when it had to change.
bool FixFractionalRange(double& scaleMin, double& scaleMax);
// The value of a raw number on the range; false when the range is empty.
bool MapRawToScale(const ScaleRange& range, double raw, double& scaled);

// What "Default" sets for a port type; node null: no node (5 volts).
struct ScaleDefaults {
  bool setVolts = false;  // the "Volts" tick is set to volts
  bool volts = false;
  std::string rawMin = "0", rawMax, scaleMin = "0", scaleMax;
  int secM = 333, secH = 666;
  uint32_t colourL = 0x00FF00, colourM = 0x00FFFF, colourH = 0x0000FF;
};
ScaleDefaults DefaultScaling(int portType, const COMMS* node);

// ---- alarm sectors ----
void AlarmSectorsFromBoxes(bool l, bool m, bool h, int8_t& sector, int8_t& sector2);
void BoxesFromAlarmSectors(int sector, int sector2, bool& l, bool& m, bool& h);
// All three ticked: all three unticked (true when that happened).
bool ClearAllAlarmBoxes(bool& l, bool& m, bool& h);
// The alarm repeat countdown (tenths of a second) as "mm:ss", or "NoAlm.".
std::string ReArmCountdownText(int countdown);

// ---- files ----
enum LogNameVerdict { lnClear, lnTake, lnInUse, lnInvalid };
// A log file name typed for the instrument.
LogNameVerdict CheckLogName(const Gadget& gadget, const std::string& text);
// The message of a verdict ("" for lnClear and lnTake).
std::string LogNameMessage(LogNameVerdict verdict, const std::string& text);
// "Default" of the graph group: the caption made safe + ".clg"; "" when that
// is no valid file name.
std::string DefaultLogName(const std::string& caption);
// The messages of the picture check of Apply for the kind and file name;
// exists tells whether a file is there.
std::vector<std::string> PictureFileMessages(int kind, const std::string& name, bool (*exists)(const std::string&));

// ---- texts ----
// "&#nnn;" escapes (as the QEL file writes control bytes) turned into the
// bytes. An escape of 0 or above 255 is no byte: it stays as it is typed,
// so no text is cut short by a NUL.
std::string DecodeCaptionEscapes(const std::string& text);
// Control bytes shown as "&#nnn;" (and a literal escape kept literal), so
// that DecodeCaptionEscapes gives the bytes back.
std::string EncodeCaptionEscapes(const std::string& bytes);
// "Odds Only" for an odd port number as shown (1-based), else "Evens Only".
std::string AlternateText(int shownPort);

// ---- Apply ----

// What the editor's controls hold at "Apply", read and checked by the
// window; a control that is not in use counts as not shown.
struct PropertyEdits {
  int kind = 0;  // the kind the window was opened on
  bool nodeShown = false;
  PortAddress port;
  std::string portName;
  int clickScreen = 0, needleShape = 7;
  uint32_t needleColour = 0;
  bool sectorShow = false;
  int sectorOffset = 0, sectorWidth = 0;  // the width as the instrument keeps it
  bool volts = false;
  int precision = 0;
  bool bevel = false;
  int numPorts = 1, fillChannel = 0;  // a chart's
  uint32_t chanColour[8] = {};
  std::string caption;  // escapes decoded
  GadgetFont font;
  std::string remark;
  int page = 1;
  bool transparent = false, centred = false, editable = false;
  bool videoShown = false;
  int videoIndex = 0;
  bool glyphShown = false;
  std::string glyphFile;
  bool imageShown = false;  // the image, menu or control script field
  std::string imageFile;
  bool urlShown = false;
  std::string url;
  std::string units;  // escapes decoded
  int pingRate = 0;
  bool httpPing = false;
  const EVEFFECT* effect = nullptr;  // the alarm effect as edited
  std::string parserFile;
  bool scaleShown = false, scale2Shown = false;
  bool scalingRead = false;  // the scaling fields made the ranges below
  ScaleRange range, range2;
  int zoom = 100;
  uint32_t outer = 0, inner = 0;
  bool trackSector = false, trackLed = false, flash = false, alternate = false;
  int secM = 333, secH = 666;
  uint32_t colourL = 0, colourM = 0, colourH = 0;
  bool sysLog = false;
  bool alarmL = false, alarmM = false, alarmH = false;
  int logCycle = 0;
  std::string logName;
  int interval = 0;
  int refresh = 0;  // 0 when the kind has no refresh
};

// How the writing speaks to the user: tell shows a message, ask a YES/NO
// question (true for YES), scaleFixed gets scale ends made whole.
struct PropertyApplyHooks {
  std::function<void(const std::string&)> tell;
  std::function<bool(const std::string&)> ask;
  std::function<void(double scaleMin, double scaleMax)> scaleFixed;
};

// The edits written to the instrument: the port (its name kept, a clash
// checked), the settings, the ranges, scale ends made whole on the kinds
// that draw a scale, the colours and sectors, the alarm sectors, the log
// cycle (asking first when a log is kept) and the log name by its verdict,
// then the picture name checked. The instrument is not applied here.
void ApplyPropertyEdits(Gadget& g, const PropertyEdits& e, const PropertyApplyHooks& hooks);
