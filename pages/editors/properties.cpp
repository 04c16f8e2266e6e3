/*
 * Keeps the rules of the properties editor apart from its window. PropertyShown decides from the
 * kind table which controls a kind has, and the row layout is worked out from its answers. The
 * helpers in the middle turn field contents into stored values and back: scaling, alarm sectors,
 * log names and caption escapes. ApplyPropertyEdits then writes a filled set of edits into the
 * instrument and reports through its hooks. A refused item there is told and passed over, and the
 * rest is still applied.
 */
#include "pages/editors/properties.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/files/fileutil.h"
#include "base/text/numbers.h"
#include "events/editor.h"
#include "nodes/nodetable.h"
#include "nodes/ports.h"
#include "pages/instruments/gadget.h"

namespace {

bool Shows(int kind, uint32_t field) { return (KindInfo(kind).fields & field) != 0; }

// Asks PropertyShown and not the kind table, so a row and the controls in it cannot disagree. A
// row not listed is shown.
bool RowShown(int kind, int row) {
  switch (row) {
    case prCaption: return PropertyShown(kind, pcCaptionGBox);
    case prNode: return PropertyShown(kind, pcNodeGBox);
    case prUrl: return PropertyShown(kind, pcURL);
    case prPinger: return PropertyShown(kind, pcPingerGBox);
    case prScale: return PropertyShown(kind, pcScaleGBox);
    case prScale2: return PropertyShown(kind, pcScaleGBox2);
    case prGraph: return PropertyShown(kind, pcGraphGBox);
    // The row of four boxes closes up only when none of them is used, so
    // that a shown box never lies over the rows below.
    case prChecks:
      return PropertyShown(kind, pcTransparent) || PropertyShown(kind, pcCentered) || PropertyShown(kind, pcSysLog) ||
             PropertyShown(kind, pcEditable);
    case prGlyph: return PropertyShown(kind, pcGlyphFile);
    case prImage: return PropertyShown(kind, pcImageFile);
    case prRefresh: return PropertyShown(kind, pcRefresh);
    case prClick: return PropertyShown(kind, pcClickScreen);
    case prSector: return PropertyShown(kind, pcSectorGBox);
    case prRemark: return true;
    case prAlarm: return PropertyShown(kind, pcAlarmGBox);
    // Likewise the three tracking boxes.
    case prTracking: return PropertyShown(kind, pcTrackSector) || PropertyShown(kind, pcTrackLed);
    default: return true;
  }
}

}  // namespace

// An invalid kind hides everything, even the remark, and so does a control number not listed here.
bool PropertyShown(int k, int control) {
  if (!Gadget::IsValidKind(k)) return false;
  switch (control) {
    case pcCaptionGBox: return Shows(k, kfCaption);
    case pcNodeGBox: return Shows(k, kfNode);
    case pcURL: return Shows(k, kfUrl);
    case pcPingerGBox: return Shows(k, kfPinger);
    case pcScaleGBox: return Gadget::HasRanges(k);
    case pcPrecision: return Shows(k, kfPrecision);
    // Units and the image file are stored in the same field of the instrument, so a kind with an
    // image file cannot offer units as well.
    case pcUnits: return Gadget::HasRanges(k) && !Shows(k, kfImage);
    case pcParserFile: return Gadget::HasRanges(k) && Gadget::CanHaveScript(k);
    case pcScaleGBox2: return Shows(k, kfScale2);
    case pcGraphGBox: return Shows(k, kfGraph);
    case pcTransparent: return Shows(k, kfTransparent);
    case pcCentered: return Shows(k, kfCentered);
    case pcSysLog: return Gadget::IsInput(k);
    case pcEditable: return Shows(k, kfEditable);
    case pcGlyphFile: return Shows(k, kfGlyph);
    case pcImageFile: return Shows(k, kfImage);
    case pcRefresh: return Shows(k, kfRefresh);
    case pcClickScreen: return Shows(k, kfClickPage);
    case pcNeedle: return Shows(k, kfNeedle);
    case pcSectorGBox: return Gadget::HasSectors(k);
    case pcAlarmGBox: return Gadget::HasAlarmEffect(k);
    // The ping monitor alarms on a lost host, not on a sector.
    case pcAlarmSectors: return Gadget::HasAlarmEffect(k) && Gadget::HasSectors(k);
    case pcTrackSector: return Shows(k, kfTrackSector);
    case pcTrackLed: return Shows(k, kfTrackLed);
    case pcBeveled: return Shows(k, kfBevel);
    case pcSetColour: return Shows(k, kfSetColour);
    case pcInnerColour: return Shows(k, kfInnerColour);
    case pcVideoSrc: return Shows(k, kfVideoSrc);
    case pcRemark: return true;
    default: return false;
  }
}

// Volts make sense only where the raw number comes from an analogue port, and input instruments
// are left out even then.
bool VoltsShown(int kind, int portType) {
  return PropertyShown(kind, pcScaleGBox) && !Gadget::IsInput(kind) &&
         (portType == ANALOGUE_IN || portType == ANALOGUE_OUT);
}

// An empty result means that the control has no caption that depends on the kind.
std::string PropertyCaption(int k, int control) {
  switch (control) {
    case pcBeveled: return k == gkLED ? "Square" : "Beveled";
    case pcSetColour:
      if (k == gkGraph) return "Outer Colour";
      if (k == gkGraphOpPoint || k == gkSGraphic) return "Bevel Colour";
      return "Set Colour";
    case pcInnerColour: return k == gkGraphOpPoint ? "Plot Colour" : "Inner Colour";
    case pcImageFile:
      // Tested before the buttons, so a drop menu gets this caption whatever IsButton says of it.
      if (k == gkDropMenu) return "Menu File";
      if (Gadget::IsButton(k)) return "Control Script";
      return "Image File";
    default: return "";
  }
}

// Top and height of each row with all rows present. The entries are indexed by the row constants,
// so their order must follow those.
const PropRowDesign PropRowDesigns[kPropRows] = {{0, 41},    {40, 97},  {140, 21}, {168, 44}, {210, 147}, {354, 75},
                                                 {428, 103}, {538, 17}, {568, 21}, {592, 21}, {616, 21},  {640, 22},
                                                 {664, 185}, {856, 21}, {880, 41}, {922, 17}, {942, 25}};

// Starts from the full design and closes the gap of each hidden row in turn. If the row at 140
// with height 21 is hidden, everything below moves up by 23, so the row designed at 168 starts at
// 145.
PropLayout LayoutProperties(int kind) {
  PropLayout l;
  for (int r = 0; r < kPropRows; ++r) {
    l.top[r] = PropRowDesigns[r].top;
    l.shown[r] = RowShown(kind, r);
  }
  // The rows in the order they close up ("Video Src" sits in the bottom row
  // and has nothing below it).
  static const int kOrder[] = {prCaption, prNode,  prUrl,     prPinger, prScale,  prScale2, prGraph,    prChecks,
                               prGlyph,   prImage, prRefresh, prClick,  prSector, prRemark, prTracking, prAlarm};
  for (int leader : kOrder) {
    if (l.shown[leader]) continue;
    // Read from the moved tops and not from the design, because rows hidden earlier have already
    // shifted this one.
    const int from = l.top[leader];
    const int by = PropRowDesigns[leader].height + 2;
    for (int r = 0; r < kPropRows; ++r)
      if (l.top[r] > from + 10) l.top[r] -= by;
  }
  const int trackTop = l.top[prTracking];
  // With LED tracking shown the bevel box goes 20 below the top of the tracking row; otherwise it
  // sits in the bottom row.
  l.beveledTop = PropertyShown(kind, pcTrackLed) ? trackTop + 20 : l.top[prBottom];
  l.windowHeight = l.top[prBottom] + PropRowDesigns[prBottom].height + 44;
  return l;
}

// ---- scaling ----

bool ReadScaleFields(const ScaleFields& f, bool volts, uint8_t portType, uint16_t node, ScaleRange& out, bool& rawBad,
                     bool& scaleBad) {
  // Both flags are cleared first, so after a failure exactly one tells which pair was wrong. The
  // output range is written only at the end and keeps its old contents on failure.
  rawBad = scaleBad = false;
  double rmin = f.rawMin;
  double rmax = f.rawMax;
  // A reversed pair is narrowed to a hair below its minimum and not swapped, so without volts it
  // fails the next test.
  if (rmax < rmin - 1e-12) rmax = rmin - 1e-12;
  // Only finite ends are converted.
  if (volts && std::isfinite(rmin) && std::isfinite(rmax)) {
    rmin = VoltsToRaw(portType, node, rmin);
    rmax = VoltsToRaw(portType, node, rmax);
  }
  // Written as a negation so that a NaN, which compares false with everything, is refused too.
  if (!(rmax > rmin)) {
    rawBad = true;
    return false;
  }
  double smin = f.scaleMin;
  double smax = f.scaleMax;
  if (smax < smin - 1e-12) smax = smin - 1e-12;
  if (!(smin < smax)) {
    scaleBad = true;
    return false;
  }
  // The raw ends lose their fractions toward zero, while the scale ends keep theirs.
  out.raw_min = TruncToInt(rmin);
  out.raw_max = TruncToInt(rmax);
  out.scale_min = smin;
  out.scale_max = smax;
  return true;
}

bool FractionalScaleAllowed(int k) {
  return k == gkGraph || k == gkGraphOpPoint || Gadget::IsLabel(k) || k == gkLED || k == gkDGraphic;
}

// Gives false and changes nothing when both ends are whole. Otherwise 1.5 to 3.7 becomes 1 to 3,
// and 0.2 to 0.9, which would collapse to 0 and 0, becomes 0 to 1.
bool FixFractionalRange(double& scaleMin, double& scaleMax) {
  auto fractional = [](double v) { return std::fabs(v - std::trunc(v)) > 1e-12; };
  if (!fractional(scaleMin) && !fractional(scaleMax)) return false;
  scaleMin = std::trunc(scaleMin);
  scaleMax = std::trunc(scaleMax);
  if (scaleMax == scaleMin) scaleMax = scaleMin + 1;
  return true;
}

// Equal raw ends have no slope to scale by. The output counts only when the result is true, as it
// may already hold a value that is not finite.
bool MapRawToScale(const ScaleRange& r, double raw, double& scaled) {
  if (r.raw_max == r.raw_min) return false;
  scaled = Interpolate(r, raw);
  return std::isfinite(scaled);
}

// setVolts says whether the volts box is to be changed at all; volts is the new state and counts
// only then. The other port types leave both at their defaults.
ScaleDefaults DefaultScaling(int portType, const COMMS* node) {
  ScaleDefaults d;
  switch (portType) {
    case ANALOGUE_IN:
    case ANALOGUE_OUT: {
      // Each direction has its own full scale in the node; without a node 5 is used.
      const double fs = node ? (portType == ANALOGUE_IN ? node->InFSDV : node->OutFSDV) : 5.0;
      d.setVolts = true;
      d.volts = true;
      d.rawMax = d.scaleMax = FormatValue(float(fs));
      break;
    }
    case STATE:
      d.setVolts = true;
      d.volts = false;
      d.rawMax = d.scaleMax = "65535";
      break;
    case DIGITAL_OUT:
    case DIGITAL_IN: d.rawMax = d.scaleMax = "1"; break;
    default:
      d.rawMax = "100000";
      d.scaleMax = "100";
      break;
  }
  return d;
}

// ---- alarm sectors ----

void AlarmSectorsFromBoxes(bool l, bool m, bool h, int8_t& sector, int8_t& sector2) {
  sector = sector2 = -1;
  if (l) {
    sector = 0;
    if (h && !m) sector2 = 2;
    if (m && !h) sector2 = 1;
  } else if (h && !m) {
    sector = 2;
  } else if (m && !h) {
    sector = 1;
  } else if (m && h) {
    sector = 1;
    sector2 = 2;
  }
}

// Takes the two slots in either order, and a -1 ticks nothing.
void BoxesFromAlarmSectors(int sector, int sector2, bool& l, bool& m, bool& h) {
  l = sector == 0 || sector2 == 0;
  m = sector == 1 || sector2 == 1;
  h = sector == 2 || sector2 == 2;
}

bool ClearAllAlarmBoxes(bool& l, bool& m, bool& h) {
  if (!(l && m && h)) return false;
  l = m = h = false;
  return true;
}

std::string ReArmCountdownText(int countdown) {
  // Only an exact zero gives this text; 1 to 9 still show as 00:00.
  if (countdown == 0) return "NoAlm.";
  char buf[32];
  // The count is in tenths of a second, 600 to the minute: 754 gives 01:15.
  std::snprintf(buf, sizeof buf, "%02d:%02d", countdown / 600, countdown % 600 / 10);
  return buf;
}

// ---- files ----

LogNameVerdict CheckLogName(const Gadget& g, const std::string& text) {
  // An empty text is a request to drop the log, so it is dealt with before the form of the name.
  // Whether the name is in use is asked only for a well formed one.
  if (text.empty()) return lnClear;
  if (!IsValidFileName(text) || FileExtension(text) != ".clg") return lnInvalid;
  return g.LogFileInUse(text) ? lnInUse : lnTake;
}

std::string LogNameMessage(LogNameVerdict verdict, const std::string& text) {
  switch (verdict) {
    case lnInUse: return "Log file " + text + "\nIs already in use";
    case lnInvalid: return "Invalid Log Name\nMust be of the form \"Name.clg\"\n";
    default: return "";
  }
}

std::string DefaultLogName(const std::string& caption) {
  // The caption is made into a file name and then tested again, as it may have nothing usable in
  // it; the caller then gets no default.
  const std::string safe = SafeName(caption, 30);
  if (safe.empty() || !IsValidFileName(safe)) return "";
  return safe + ".clg";
}

// The file test is passed in, so the rules do not touch the disk themselves. It is a plain
// function pointer, so a lambda given here cannot capture anything.
std::vector<std::string> PictureFileMessages(int kind, const std::string& name, bool (*exists)(const std::string&)) {
  std::vector<std::string> out;
  const std::string missing = "Graphic file not present\n" + name;
  if (kind == gkDGraphic) {
    // The name stored is that of state 00, so without this part the other checks are pointless and
    // only this message is given.
    if (name.find("00.") == std::string::npos) {
      out.push_back("Invalid graphic file name\nmust be of form Name00.ext");
      return out;
    }
    if (!exists(name)) out.push_back(missing);
  }
  // A missing file of the multi-state kind was reported above, so it is left out here and not told
  // twice.
  if (Gadget::IsPicture(kind)) {
    const bool known = name.find(".bmp") != std::string::npos || name.find(".gif") != std::string::npos ||
                       name.find(".jpg") != std::string::npos;
    if (!known) out.push_back("Invalid graphic file\nname must be .bmp/jpg/gif");
    else if (!exists(name) && kind != gkDGraphic) out.push_back(missing);
  }
  return out;
}

// ---- texts ----

namespace {
// Reads one escape of exactly six characters, an ampersand, a hash, three digits and a semicolon,
// and gives its number, or -1. The length test comes first, so the fixed positions after it stay
// inside the text.
int EscapeAt(const std::string& t, size_t i) {
  if (i + 5 >= t.size()) return -1;
  if (t[i] != '&' || t[i + 1] != '#' || t[i + 5] != ';') return -1;
  int n = 0;
  for (size_t j = i + 2; j < i + 5; ++j) {
    if (t[j] < '0' || t[j] > '9') return -1;
    n = n * 10 + (t[j] - '0');
  }
  return n;
}
}  // namespace

std::string DecodeCaptionEscapes(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const int n = EscapeAt(text, i);
    // Numbers outside a nonzero byte, such as 000 or 999, are no escapes and their characters stay
    // as typed.
    if (n >= 1 && n <= 255) {
      out += char(n);
      // Five here and one from the loop step over all six characters.
      i += 5;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string EncodeCaptionEscapes(const std::string& bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    const int n = EscapeAt(bytes, i);
    // Control characters such as a line feed are written as escapes. An ampersand is escaped only
    // where Decode would take it for the start of an escape: the literal text &#065; becomes
    // &#038;#065; and decodes to itself, while a lone ampersand stays readable.
    if (c < 32 || (c == '&' && n >= 1 && n <= 255)) {
      // Room for the six characters and the closing zero.
      char code[8];
      std::snprintf(code, sizeof code, "&#%03d;", c);
      out += code;
    } else {
      out += char(c);
    }
  }
  return out;
}

std::string AlternateText(int shownPort) { return shownPort % 2 ? "Odds Only" : "Evens Only"; }

// ---- Apply ----

void ApplyPropertyEdits(Gadget& g, const PropertyEdits& e, const PropertyApplyHooks& hooks) {
  // The port.
  if (e.nodeShown) {
    // The port is stored before the clash check, which has to see the new one. An invalid port is
    // stored too and only reported.
    g.port = e.port;
    StorePortName(g.port, e.portName, true);
    if (PortValid(g.port)) g.CheckPortClash();
    else hooks.tell(kInvalidPortMessage);
  }

  // The window's settings.
  g.ClickScreen = e.clickScreen;
  g.NeedleShape = e.needleShape;
  g.NeedleColour = e.needleColour;
  g.SectorShow = e.sectorShow;
  g.SectorOffset = e.sectorOffset;
  g.SectorWidth = e.sectorWidth;
  g.Volts = e.volts;
  g.Precision = e.precision;
  g.bevel = e.bevel;
  // The channel settings are written for charts only; other kinds keep what they have.
  if (e.kind == gkGraph) {
    g.NumPorts = uint8_t(e.numPorts);
    g.FillChannelNo = uint8_t(e.fillChannel);
    for (int i = 0; i < 8; ++i) g.ChanColour[i] = e.chanColour[i];
  }
  g.caption = e.caption;
  g.font = e.font;
  g.rem = e.remark;
  if (e.page != g.page) g.page = e.page;
  g.transparent = e.transparent;
  g.centred = e.centred;
  g.editable = e.editable;
  // A control that is not shown must not overwrite the stored value, hence the test here and on
  // the next field.
  if (e.videoShown) g.VideoIndex = e.videoIndex;
  if (e.glyphShown) g.GlyphFile = e.glyphFile;
  // One field of the instrument: a picture, menu or script file, a URL, or units.
  if (e.imageShown) g.units_image_URL = e.imageFile;
  else if (e.urlShown) g.units_image_URL = e.url;
  else g.units_image_URL = e.units;
  if (e.kind == gkPinger) {
    g.Ping_Rate = e.pingRate;
    g.httpPing = e.httpPing;
  }
  // Goes through the effect the instrument already has, so no ownership changes hands. Nothing
  // happens when either side has none.
  if (g.effect && e.effect) EVEFFECT::Assign(*g.effect, *e.effect);
  if (e.parserFile != g.ParserFile) g.ParserFile = e.parserFile;

  // Scaling.
  const ScaleRange before = g.range;
  // When the scaling could not be read the old ranges stay, and the remaining edits still go in.
  if (e.scalingRead) {
    g.range = e.range;
    if (e.scale2Shown) g.range2 = e.range2;
  } else {
    hooks.tell("Error in instrument scaling factors");
  }

  // Only whole scale ends on the kinds that draw a scale; the check is of a
  // change, so an Apply that leaves the ends as a file gave them keeps them.
  const bool scaleChanged = g.range.scale_min != before.scale_min || g.range.scale_max != before.scale_max;
  // Compared with the range saved before the edit. On a kind limited to whole ends, a change to 0
  // to 1.5 is stored as 0 to 1.
  if (e.scaleShown && scaleChanged && !FractionalScaleAllowed(e.kind) &&
      FixFractionalRange(g.range.scale_min, g.range.scale_max)) {
    hooks.tell("Instrument cannot support\nfractional scaled range\nRecalculate scale factors");
    // This hook may be empty, unlike tell and ask, which are called without a test. It gets the
    // corrected ends, which differ from those in the edits.
    if (hooks.scaleFixed) hooks.scaleFixed(g.range.scale_min, g.range.scale_max);
  }

  // Colours, tracking and sectors.
  g.Zoom = uint16_t(e.zoom);
  g.colour = e.outer;
  g.colour_Inner = e.inner;
  g.sectorBevel = e.trackSector;
  g.ledSectorCaption = e.trackLed;
  g.flash = e.flash;
  g.alternatePorts = e.alternate;
  // Sector tracking forces the bevel on, except on charts. It overrides the bevel copied earlier
  // and so has to come after it.
  if (g.sectorBevel && e.kind != gkGraph) g.bevel = true;
  g.SecM = e.secM;
  g.SecH = e.secH;
  g.CSecL = e.colourL;
  g.CSecM = e.colourM;
  g.CSecH = e.colourH;
  g.SysLog = e.sysLog;

  AlarmSectorsFromBoxes(e.alarmL, e.alarmM, e.alarmH, g.AlarmSec, g.AlarmSec2);

  // Chart settings: a new cycle truncates a kept log, so it is asked first.
  const int cycle = std::max(0, e.logCycle);
  // The question comes up only when the cycle changes and a log is kept. A refusal keeps the old
  // cycle and the rest of the edits still apply. This runs before the log name changes, so it is
  // about the log in use until now.
  if (cycle != g.LogCycle) {
    if (g.LogFile.empty() ||
        hooks.ask("Changing the Log Cycle period\nwill truncate the current log\n        Are you sure?"))
      g.LogCycle = uint8_t(cycle);
  }
  if (e.logName != g.LogFile) {
    // A name that is invalid or in use is reported and the old log stays.
    const LogNameVerdict verdict = CheckLogName(g, e.logName);
    if (verdict == lnClear) g.LogFile.clear();
    else if (verdict == lnTake) g.LogFile = e.logName;
    else hooks.tell(LogNameMessage(verdict, e.logName));
  }
  g.interval = e.interval;
  g.refresh = e.refresh;

  // Picture names.
  if (Gadget::IsPicture(e.kind))
    for (const std::string& m :
         PictureFileMessages(e.kind, g.units_image_URL, [](const std::string& f) { return FileExistsApp(f); }))
      hooks.tell(m);
}
