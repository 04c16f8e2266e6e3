/*
 * Takes an instrument through create, apply, update, redraw and destroy by way of one dispatcher,
 * DoAction. An action leaves what the control should show in view, and Notify then passes a notice
 * to the hook in g_env, so this code needs no window classes. What a kind gets is looked up in its
 * KindInfo entry: the group bits answer the Is and Has questions, and the family picks the branch
 * in the create and apply steps. The constructor runs create and show but not apply, so most of
 * view is filled from the settings only by a later gaApply.
 */
#include "pages/instruments/gadget.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "nodes/nodetable.h"
#include "pages/instruments/drag.h"
#include "pages/instruments/gadgetlist.h"
#include "pages/instruments/pinger.h"
#include "base/system/appstate.h"
#include "base/config/config.h"
#include "base/files/fileutil.h"
#include "base/text/numbers.h"
#include "base/config/options.h"
#include "nodes/porttypes.h"

namespace {

// Each hook is tested before it is called here, so instruments also run with none installed:
// nothing then counts as minimised or busy, and ShowGadgetPage sets CurrentPage itself.
GadgetEnvironment g_env;

// The size a kind's control has when it is made.
void CreatedSize(int kind, int& w, int& h) {
  const GadgetKindInfo& k = KindInfo(kind);
  w = k.startWidth;
  h = k.startHeight;
}

// The fixed seed gives the same sequence in every run, and n = 0 returns 0 instead of dividing by
// zero.
uint32_t RandomBelow(uint32_t n) {
  static std::minstd_rand rng(12345);
  return n ? uint32_t(rng() % n) : 0;
}

}  // namespace

std::atomic<uint32_t> GadgetTicks{0};
GadgetRef AlarmGadget;

GadgetEnvironment& GadgetEnv() { return g_env; }
bool WindowMinimised() { return g_env.trayMinimised && g_env.trayMinimised(); }
bool WindowLayoutBusy() { return g_env.layoutBusy && g_env.layoutBusy(); }
void ShowGadgetPage(int page) {
  if (g_env.showPage) g_env.showPage(page);
  else CurrentPage = page;
}

// Counted in the 100 ms ticks that ReArmText reads, 600 is one minute, 6000 ten minutes and 36000
// an hour. An unknown effect kind gives 0.
int AlarmRepeatTicks(int effectKind) {
  switch (effectKind) {
    case kEffectNone: return 600;
    case kEffectOutput: return 0;
    case kEffectEmail: return 6000;
    case kEffectEndis: return 0;
    case kEffectSerial: return 6000;
    case kEffectAlarm: return 36000;
    case kEffectScript: return 600;
    case kEffectSms: return 6000;
    default: return 0;
  }
}

// ---- kind groups ----

namespace {
// Each group is a bit of the mask, so a kind can belong to several groups at once.
bool InGroup(int kind, uint32_t group) { return (KindInfo(kind).groups & group) != 0; }
}  // namespace

bool Gadget::IsLabel(int k) { return InGroup(k, kgLabel); }
bool Gadget::IsPicture(int k) { return InGroup(k, kgPicture); }
bool Gadget::IsTank(int k) { return InGroup(k, kgTank); }
bool Gadget::IsButton(int k) { return InGroup(k, kgButton); }
bool Gadget::IsSwitch(int k) { return InGroup(k, kgSwitch); }
bool Gadget::IsInput(int k) { return InGroup(k, kgInput); }
bool Gadget::CanHaveScript(int k) { return InGroup(k, kgScript); }
bool Gadget::IsRoundMeter(int k) { return InGroup(k, kgRoundMeter); }
bool Gadget::IsAnalog(int k) { return InGroup(k, kgAnalog); }
bool Gadget::IsRefreshable(int k) { return InGroup(k, kgRefreshable); }
bool Gadget::IsIndicator(int k) { return InGroup(k, kgIndicator); }
bool Gadget::HasOwnSource(int k) { return InGroup(k, kgOwnSource); }
bool Gadget::HasWholeRange(int k) { return InGroup(k, kgWholeRange); }
bool Gadget::HasSectors(int k) { return InGroup(k, kgSectors); }
bool Gadget::HasRanges(int k) { return InGroup(k, kgRanges); }
bool Gadget::HasAlarmEffect(int k) { return InGroup(k, kgAlarmEffect); }
bool Gadget::KeepsChartLog(int k) { return InGroup(k, kgChartLog); }

// ---- style letters ----

std::string Gadget::StyleLetters() const {
  std::string s;
  if (font.bold) s += 'B';
  if (font.italic) s += 'I';
  if (font.strikeOut) s += 'S';
  if (font.underline) s += 'U';
  if (centred) s += 'C';
  if (editable) s += 'E';
  if (transparent) s += 'T';
  if (ledSectorCaption) s += 'L';
  if (sectorBevel) s += 'G';
  if (flash) s += 'F';
  if (alternatePorts) s += 'A';
  if (httpPing) s += 'H';
  return s;
}

// Replaces all twelve settings rather than merging: a missing letter switches its setting off.
// Order and repeats do not matter, case does, and unknown letters are ignored. A new letter has to
// go here and into StyleLetters, or its setting is lost between writing and reading.
void Gadget::SetStyleLetters(const std::string& letters) {
  auto has = [&](char c) { return letters.find(c) != std::string::npos; };
  font.bold = has('B');
  font.italic = has('I');
  font.strikeOut = has('S');
  font.underline = has('U');
  centred = has('C');
  editable = has('E');
  transparent = has('T');
  ledSectorCaption = has('L');
  sectorBevel = has('G');
  flash = has('F');
  alternatePorts = has('A');
  httpPing = has('H');
}

// ---- construction ----

namespace {
// Ids count up from 1 and are not handed out twice in a run, so an id tells an instrument from a
// later one made at the same address.
std::atomic<uint64_t> g_nextGadgetId{1};
}  // namespace

Gadget::Gadget(int k, int pg, const std::string& units) : id(g_nextGadgetId.fetch_add(1)) {
  AppendToGadgetList(this);
  validity.store(kGadgetValidMark);
  kind = uint8_t(k);
  page = pg;
  units_image_URL = units;

  if (kind == gkNumberEdit || kind == gkNumberSpin) {
    colour = colour_Inner = clWhite;
  } else {
    colour = clSilver;
    colour_Inner = clGray;
  }
  if (kind == gkGraph || IsLabel(kind)) {
    // A label's text takes its sector colours: both kinds start with the
    // font's black, so that a new TransLabel is not silver on a grey page.
    if (IsLabel(kind)) colour = font.colour;
    if (kind == gkLabel) colour_Inner = clWhite;
    // For a graph this is the silver set above, for a label its font colour.
    CSecL = CSecM = CSecH = colour;
    bevel = false;
  } else {
    CSecL = clYellow;
    CSecM = clLime;
    CSecH = clRed;
    bevel = true;
  }
  // Other kinds keep a null effect, so test the pointer or the kind before using it.
  if (HasAlarmEffect(kind)) effect = std::make_unique<EVEFFECT>();
  // A first range for all kinds; CreateStep replaces it where the kind's entry has a scale of its
  // own.
  SetDefaultRange(5.0);

  // Create has to come first, because DoAction drops other actions while view.exists is false.
  // CreateStep also replaces view as a whole, so a position written before it would be lost.
  DoAction(gaCreate);
  view.top = 70;
  view.left = 30;
  DoAction(gaShow);
}

// The validity mark goes and gsDeleted is set before any hook runs, so from here DoAction accepts
// nothing but gaDestroy. The shared drag and alarm references are dropped next, so that neither is
// left pointing at a dead instrument.
Gadget::~Gadget() {
  MarkConfigModified();
  validity.store(0);
  Set(gsDeleted);
  if (DragGadget.Is(this)) DragGadget = nullptr;
  if (AlarmGadget.Is(this)) AlarmGadget = nullptr;
  if (g_env.gadgetDestroyed) g_env.gadgetDestroyed(this);
  effect.reset();
  script.reset();
  pinger.reset();
  // During shutdown the control is told directly, without DoAction, which leaves out switching off
  // visible and enabled and clearing a graph's records. Both ways end with exists false.
  if (view.exists) {
    if (!ShuttingDown.load()) {
      DoAction(gaDestroy);
    } else {
      Notify(ncDestroy);
      view.exists = false;
    }
  }
}

// Raw values start at 0 and the scale runs from 0 to scaleMax. A whole-range kind counts raw units
// like the scale, so 100.0 gives raw 0 to 100; other kinds take the full count of their port's
// type, so the port must be set before the call.
void Gadget::SetDefaultRange(double scaleMax) {
  range.raw_min = 0;
  if (HasWholeRange(kind)) range.raw_max = TruncValue(scaleMax);
  else range.raw_max = PortRawMax(port);
  range.scale_min = 0.0;
  range.scale_max = scaleMax;
}

// Deletes nothing itself, so it can be called from within the instrument's own action, as DoAction
// does for an invalid kind. The flag stops further actions other than gaDestroy, and SweepPending
// asks for the removal later.
void Gadget::MarkDeleted() {
  Set(gsDeleted);
  SweepPending.store(true);
}

// Also pulls a negative position back to 0. There is no upper limit for position or size.
void Gadget::ClampMinSize(int minWidth, int minHeight) {
  if (view.top < 0) view.top = 0;
  if (view.left < 0) view.left = 0;
  if (view.height < minHeight) view.height = minHeight;
  if (view.width < minWidth) view.width = minWidth;
}

void Gadget::KeepMinimumSize() {
  const GadgetKindInfo& k = KindInfo(kind);
  ClampMinSize(k.minWidth, k.minHeight);
}

bool Gadget::OnPage() const { return page == CurrentPage; }
// Worked out afresh on each call; it does not read view.visible, which gaShow sets from the page
// alone.
bool Gadget::Visible() const { return OnPage() && !WindowLayoutBusy() && !WindowMinimised(); }

// The result is true with or without a hook, so it tells nothing about the control.
bool Gadget::Notify(ControlNotice notice) {
  if (g_env.control) g_env.control(*this, notice);
  return true;
}

// ---- the dispatcher ----

void Gadget::DoAction(GadgetAction action) {
  // The order of these guards matters. A deleted instrument takes only gaDestroy, one without a
  // control takes only gaCreate, and an invalid kind is marked for deletion. gaDestroy passes the
  // first and third guard so that a control can still be taken down, while a second gaDestroy
  // finds exists false and does nothing.
  if (Has(gsDeleted) && action != gaDestroy) return;
  if (!view.exists && action != gaCreate) return;
  if (!IsValidKind(kind) && action != gaDestroy) {
    MarkDeleted();
    return;
  }
  bool changed = false;
  switch (action) {
    case gaCreate:
      CreateStep();
      Notify(ncCreate);
      break;
    case gaDestroy:
      view.visible = false;
      view.enabled = false;
      if (kind == gkGraph) ClearTrendRecords();
      Notify(ncDestroy);
      // Cleared after the notice, so the hook still finds exists true while it takes the control
      // down.
      view.exists = false;
      break;
    case gaApply:
      // ApplyCommon goes first because it repairs the ranges and sector limits that ApplyStep
      // copies into view.
      ApplyCommon();
      ApplyStep();
      Notify(ncApply);
      StartScript();
      changed = true;
      break;
    case gaUpdate: {
      bool failure = false;
      int sector = 1;
      // An instrument out of sight is normally not read. The exceptions are the four kinds listed
      // and any instrument with a script, an alarm sector or a hold-off still running, whose work
      // must go on while another page is on show.
      const bool acquire = (OnPage() && !WindowMinimised()) || kind == gkGraph || kind == gkGraphOpPoint ||
                           kind == gkTransLabel || kind == gkSGraphic || script != nullptr || AlarmSec >= 0 ||
                           HoldOff != 0;
      const bool special = HasOwnSource(kind);
      if (!special && acquire) {
        // Each step needs the one before: the sector comes from the new values, and the alarm
        // takes both the failure flag and the sector.
        UpdateValues(failure);
        sector = SectorIndex();
        UpdateAlarm(failure, sector);
      } else {
        sector = -1;  // not looked for: the sector colour stays CSecM
      }
      // The kind's own step runs even when nothing was read; UpdateKindStep then gets sector -1.
      changed = IsInput(kind) ? UpdateInputStep() : UpdateKindStep(sector);
      Notify(ncUpdate);
      break;
    }
    case gaRedraw: RedrawStep(); break;
    case gaShow:
      // This action hides as well as shows: run after a page change, it switches off the
      // instruments of the other pages.
      view.visible = view.enabled = OnPage();
      Notify(ncShow);
      break;
  }
  // An apply, or an update step that returns true, ends in one redraw. gaRedraw leaves changed
  // false, so the nesting stops there.
  if (changed) DoAction(gaRedraw);
}

void Gadget::RedrawStep() {
  // A TransLabel's background is sampled by the control layer on every
  // redraw notice, also when not visible.
  if (kind == gkGraphOpPoint) {
    if (Visible()) {
      KeepMinimumSize();
      Countdown = 1;
    }
    Notify(ncRedraw);
    return;
  }
  if (kind == gkTransLabel) view.transparent = transparent;
  // Size correction and redraw count are for a visible instrument only; the notice below goes out
  // in any case.
  if (Visible()) {
    KeepMinimumSize();
    ++view.redraws;
  }
  Notify(ncRedraw);
}

// ---- create ----

void Gadget::CreateStep() {
  // Drops all that an earlier control left in view, so exists and the size are set after it.
  view = GadgetView{};
  view.exists = true;
  CreatedSize(kind, view.width, view.height);
  const GadgetKindInfo& k = KindInfo(kind);
  // A negative portType or scale means the kind has no preset. The type goes before the range,
  // since SetDefaultRange may take its raw maximum from the port type.
  if (k.portType >= 0) port.type = uint8_t(k.portType);
  if (k.scale >= 0) SetDefaultRange(k.scale);
  view.fontColour = font.colour;
  switch (k.family) {
    case gfTank: view.tankStyle = TankStyle(k.style); break;
    case gfThermometer: bevel = false; break;
    case gfValueInd: bevel = true; break;
    case gfLabel:
      if (kind == gkTransLabel) view.transparent = transparent;
      view.alignment = taLeftJustify;
      break;
    case gfOpPoint:
      Countdown = 100000;
      // The second channel's range as a section without its keys reads it:
      // all 0 is no range the editor could apply.
      range2 = ScaleRange{0, PortRawMax(port), 0.0, 5.0};
      break;
    case gfTrend:
      view.chart.flow = false;
      view.chart.recording = false;
      view.chart.cursorLine = false;
      Set(gsLogNow);
      break;
    case gfNumber:
      if (kind == gkNumberEdit) view.formatStr = "##0.00";
      // ApplyStep zeroes options, which is why ApplyInputStep sets these two bits again for the
      // family.
      view.options = coLimitMax | coLimitMin;
      break;
    default: break;
  }
}

// ---- apply ----

std::string Gadget::HintText() {
  std::string hint;
  // More than a query: for this kind the stored path itself is rewritten, not just its copy in the
  // hint.
  if (kind == gkWGraphic) units_image_URL = ToForwardSlashes(units_image_URL);
  if (IsPicture(kind) || kind == gkWGraphic) hint += "Image=" + units_image_URL;
  if (kind == gkDGraphic || kind == gkWGraphic) hint += " refresh " + std::to_string(refresh) + "S ";
  if (!IsPicture(kind) && kind != gkWebCam) {
    if (PortValid(port)) {
      std::string node;
      if (port.type != QELVAR) {
        std::string name;
        {
          // The name is copied under the lock; the node pointer must not be used after the lock is
          // released.
          ListLockGuard lock;
          if (COMMS* n = GetNode(port.node)) name = n->name;
        }
        node = name.empty() ? "Node " + std::to_string(port.node + 1) : name;
      }
      // Nodes and ports are stored from 0 and shown from 1, so index 4 reads as 5 and an unnamed
      // node 0 as Node 1.
      hint += " " + node + " " + PortTypeName(port) + " " + std::to_string(port.index + 1);
      // Channel 0 is the port already written, so the loop starts at 1. It needs its own limit of
      // 8 because ApplyGraph cuts NumPorts down only after the hint is made.
      if (kind == gkGraph)
        for (int i = 1; i < NumPorts && i < 8; ++i) hint += "," + std::to_string(ChannelPort(i) + 1);
    } else {
      hint += " invalid port ref.";
    }
  }
  return hint;
}

void Gadget::ApplyCommon() {
  Clear(gsScriptError);
  // The middle limit may not lie above the upper one: SecM 700 with SecH 400 becomes 400, which
  // leaves the middle sector empty.
  if (SecH <= SecM) SecM = SecH;
  // An empty or reversed range becomes 0 to 1, so the apply steps start from a span above zero.
  if (range.raw_min >= range.raw_max) {
    range.raw_min = 0;
    range.raw_max = 1;
  }
  // Written as a negated test so that a NaN at either end fails it too and is replaced.
  if (!(range.scale_min < range.scale_max)) {
    range.scale_min = 0.0;
    range.scale_max = 1.0;
  }
  view.hint = HintText();
  view.showHint = true;
}

// Fills view.signal with the range and three sectors that touch each other, their limits given by
// SecM and SecH in thousandths of the range.
void Gadget::ApplySectors() {
  SignalView& s = view.signal;
  s.name1 = caption;
  s.name2.clear();
  s.unit = units_image_URL;
  s.digitalFrom = range.raw_min;
  s.digitalTo = range.raw_max;
  s.valueFrom = range.scale_min;
  s.valueTo = range.scale_max;
  s.valueFormat = "#.0";
  if (kind == gkValueInd) {
    // This kind needs its limits as raw values: raw 0 to 4000 with SecM 250 and SecH 750 gives
    // sectors 0 to 1000, 1000 to 3000 and 3000 to 4000. The span is taken in double so that a wide
    // range across zero cannot overflow.
    const double span = double(range.raw_max) - range.raw_min;
    const int32_t b1 = TruncValue(SecM * span * 0.001 + range.raw_min);
    const int32_t b2 = TruncValue(SecH * span * 0.001 + range.raw_min);
    s.sectorFrom[0] = range.raw_min;
    s.sectorTo[0] = b1;
    s.sectorFrom[1] = b1;
    s.sectorTo[1] = b2;
    s.sectorFrom[2] = b2;
    s.sectorTo[2] = range.raw_max;
  } else {
    // Other kinds keep the limits in thousandths, 0 to 1000, whatever the raw range is.
    s.sectorFrom[0] = 0;
    s.sectorTo[0] = SecM;
    s.sectorFrom[1] = SecM;
    s.sectorTo[1] = SecH;
    s.sectorFrom[2] = SecH;
    s.sectorTo[2] = 1000;
  }
  s.sectorColour[0] = CSecL;
  s.sectorColour[1] = CSecM;
  s.sectorColour[2] = CSecH;
  s.markersShown = false;
}

// Makes the ends of the scale whole numbers and returns the number of steps between them, at most
// 10. A scale of 0.4 to 7.6 becomes 0 to 8 with 8 steps; 0 to 250 stays and gets 10. Just the
// signal passed in changes, so the instrument's own range keeps its fractions.
int RoundScaleSteps(SignalView& signal) {
  const double from = std::trunc(signal.valueFrom);
  const double to = std::trunc(signal.valueTo + 0.5);
  if (std::isfinite(from)) signal.valueFrom = from;
  if (std::isfinite(to)) signal.valueTo = to;
  const double d = std::fabs(to - from);
  if (!(d > 0)) return 0;  // equal, or not numbers
  if (d > 9) return 10;
  return int(d);
}

namespace {

// The name line is tested on the name a new control starts with, not on the
// last caption shown: every Apply then sets the control up as the one apply
// of a load does, so an instrument looks after Apply as after a reload.
bool NameLineSet() { return !SignalView{}.name1.empty(); }

}  // namespace

// Adds bits to options and relies on ApplyStep having zeroed them. With bevel off nothing is
// touched, and view keeps the colours of an earlier apply.
void Gadget::ApplyBevelPair() {
  if (!bevel) return;
  view.options |= coBevelInner | coBevelOuter;
  view.bevelInner = colour_Inner;
  view.bevelOuter = colour;
}

// Meters, bars, tanks, thermometers and value indicators; false for other kinds.
bool Gadget::ApplyIndicatorStep() {
  GadgetView& v = view;
  const bool units = !units_image_URL.empty();
  const bool name1Set = NameLineSet();
  switch (KindInfo(kind).family) {
    case gfRoundMeter:
      ApplyBevelPair();
      v.options |= coOverflow;
      if (units) v.options |= coUnit;
      if (name1Set) v.options |= coName1;
      if (SectorShow) v.options |= coSector;
      // Must come before RoundScaleSteps here and in the linear meters: it copies the unrounded
      // range into the signal and would undo the rounding.
      ApplySectors();
      v.scaleSteps = RoundScaleSteps(v.signal);
      v.scaleColour = font.colour;
      v.scaleSubSteps = 5;
      v.sectorOffset = SectorOffset;
      v.sectorWidth = SectorWidth;
      v.needleColour = NeedleColour;
      // The setting counts shapes from 1, the view from 0.
      v.needleShape = NeedleShape - 1;
      break;
    case gfLinearMeter:
      ApplyBevelPair();
      v.options |= coOverflow;
      if (SectorShow) v.options |= coSector;
      if (units) v.options |= coUnit;
      if (name1Set) v.options |= coName1;
      ApplySectors();
      v.scaleSteps = RoundScaleSteps(v.signal);
      v.valueFontColour = font.colour;
      // Black is the font's starting colour and is replaced by lime here, as for bars and value
      // indicators, so black text cannot be had on them.
      if (kind == gkVMeter && v.valueFontColour == clBlack) v.valueFontColour = clLime;
      break;
    case gfBar:
      ApplyBevelPair();
      // Without a bevel to show it, colour goes to the bar instead.
      if (!bevel) v.barColour = colour;
      v.options |= coOverflow | coValue;
      if (units) v.options |= coUnit;
      if (name1Set) v.options |= coName1;
      ApplySectors();
      v.valueFontColour = font.colour == clBlack ? clLime : font.colour;
      break;
    case gfTank:
      v.options |= coUseSectorColours | coValue;
      if (units) v.options |= coUnit;
      ApplySectors();
      v.barColour = colour;
      v.valueFontColour = font.colour;
      break;
    case gfThermometer:
      ApplyBevelPair();
      if (units) v.options |= coUnit;
      if (name1Set) v.options |= coName1;
      ApplySectors();
      v.options |= coUseSectorColours;
      v.valueFontColour = font.colour;
      break;
    case gfValueInd:
      ApplyBevelPair();
      if (units) v.options |= coUnit;
      if (name1Set) v.options |= coName1;
      ApplySectors();
      v.valueFontColour = font.colour == clBlack ? clLime : font.colour;
      break;
    case gfFlexMeter: {
      // Either of the two flags is enough for the bevel here, so ApplyBevelPair, which tests bevel
      // alone, is not used.
      if (bevel || sectorBevel) {
        v.options |= coBevelInner | coBevelOuter;
        v.bevelInner = colour_Inner;
        v.bevelOuter = colour;
      }
      // The fraction is cut off before the choice: a span of 10.9 counts as 10 and gets 0.05 and
      // 20, while 60 gets 0.1 and 10.
      const double span = std::trunc(range.scale_max - range.scale_min);
      if (span <= 10) {
        v.subStepAt = 0.05;
        v.stepMultiple = 20;
      } else if (span <= 100) {
        v.subStepAt = 0.1;
        v.stepMultiple = 10;
      } else {
        v.subStepAt = 0.5;
        v.stepMultiple = 10;
      }
      break;
    }
    default: return false;
  }
  return true;
}

// LEDs, labels, pictures, graphs, the web cam and the ping monitor; false for other kinds.
bool Gadget::ApplyDisplayStep() {
  GadgetView& v = view;
  switch (KindInfo(kind).family) {
    case gfLed:
      v.checked = true;
      v.lampOn = v.lampOff = CSecL;
      v.lampRectangle = bevel;
      // Width 15 stands for an LED without a caption. Adding a caption widens it to 200 from
      // exactly 15, so another width set by resizing is kept.
      if (caption.empty()) v.width = 15;
      else if (v.width == 15) v.width = 200;
      break;
    case gfLabel:
      if (kind == gkTransLabel) {
        v.transparent = transparent;
      } else {
        v.border = bevel;
        v.colour = colour_Inner;
      }
      v.alignment = centred ? taCenter : taLeftJustify;
      v.caption = LabelText(0.0);
      break;
    case gfPicture:
      LastPictureIndex = -1;
      // A bevel wins over transparency.
      v.transparent = transparent && !bevel;
      v.stretch = true;
      Countdown = 1;
      break;
    case gfOpPoint:
      v.transparent = transparent;
      NumPorts = 2;
      Countdown = 1;
      LastRawSent = -1;
      break;
    case gfTrend: ApplyGraph(); break;
    case gfWebPage:
      v.caption = caption;
      // The first wait is 10 to 29 counts, so web pages applied together do not all come due at
      // once.
      Countdown = 10 + int(RandomBelow(20));
      break;
    case gfWebCam:
      v.colour = colour;
      v.caption = caption;
      break;
    case gfPinger:
      v.colour = colour;
      v.url = units_image_URL;
      // Multiplied in 64 bits and then clamped, so a huge rate stops at INT32_MAX instead of
      // wrapping and a negative one becomes 0. A rate of 5 gives 50.
      v.pingInterval = int(std::clamp<int64_t>(int64_t(Ping_Rate) * 10, 0, INT32_MAX));
      v.caption = caption;
      v.hint.clear();
      // Each apply overwrites the port and range, so earlier settings of these are lost. The zero
      // range is written after ApplyCommon's repair and therefore stands. ConfigurePinger is
      // handed the instrument once all this is in place.
      port = PortAddress{0, uint16_t(httpPing ? 79 : 0), QELVAR};
      range = ScaleRange{0, 0, 0.0, 0.0};
      ConfigurePinger(*this);
      break;
    default: return false;
  }
  return true;
}

// The input kinds; false for other kinds.
bool Gadget::ApplyInputStep() {
  GadgetView& v = view;
  const bool units = !units_image_URL.empty();
  const bool name1Set = NameLineSet();
  switch (KindInfo(kind).family) {
    case gfDial:
    case gfSlider:
      if (kind == gkDial) {
        if (bevel) {
          v.options |= coBevelOuter;
          v.bevelOuter = colour;
        } else {
          v.barColour = colour;
        }
        v.options |= coValue | coScale | coScaleText;
      } else if (kind == gkGearDial) {
        // Takes the colour with or without bevel. No option is added for this kind, so its options
        // stay 0.
        v.bevelOuter = colour;
      } else {
        if (bevel) {
          v.options |= coBevelOuter;
          v.bevelOuter = colour;
        } else {
          v.barColour = colour;
        }
        v.options |= coScaleText;
      }
      if (units && kind == gkDial) v.options |= coUnit;
      if (name1Set && kind != gkGearDial) v.options |= coName1;
      // The signal is filled without ApplySectors, so the sectors are not set here. digitalFrom
      // and digitalTo are also the limits DragStepTo holds a turned dial to.
      v.signal.scaleFormat = ScaleFormat();
      v.signal.digitalFrom = range.raw_min;
      v.signal.digitalTo = range.raw_max;
      v.signal.valueFrom = range.scale_min;
      v.signal.valueTo = range.scale_max;
      v.signal.unit = units_image_URL;
      break;
    case gfNumber:
      v.options = coLimitMax | coLimitMin;
      // The width follows from the largest value: a maximum of 100 has three digits and gives 3 *
      // 9 + 25 = 52. A width set by resizing is therefore lost at the next apply.
      v.width = DigitCount(TruncValue(range.scale_max)) * 9 + 25;
      v.minValue = range.scale_min;
      v.maxValue = range.scale_max;
      v.colour = colour_Inner;
      v.colourEditing = clLime;
      break;
    case gfDropMenu:
      v.editable = editable;
      v.caption = caption;
      break;
    case gfButton:
      v.transparent = transparent;
      v.border = bevel;
      v.colourOff = colour_Inner;
      v.colourOn = colour;
      v.centreGlyph = !GlyphFile.empty();
      v.pictureFile = GlyphFile;
      // One caption holds both texts, part 0 for off and part 1 for on.
      v.textOff = CaptionPart(0);
      v.textOn = CaptionPart(1);
      break;
    case gfRocker:
      v.colourOn = colour;
      v.colourOff = colour_Inner;
      break;
    case gfToggle:
      v.textOff = CaptionPart(0);
      v.textOn = CaptionPart(1);
      v.colourOff = colour_Inner;
      v.colourOn = colour;
      break;
    default: return false;
  }
  return true;
}

// Options are rebuilt from zero so that no bit of earlier settings lingers. The three steps are
// tried in turn and return false for a family they do not handle, so a family belongs in one of
// them: a second branch further on would not be reached.
void Gadget::ApplyStep() {
  view.fontColour = font.colour;
  view.options = 0;
  if (!ApplyIndicatorStep() && !ApplyDisplayStep()) ApplyInputStep();
}

void Gadget::ApplyGraph() {
  ChartView& c = view.chart;
  Set(gsLogNow);
  // Eight is the number of channels the loop below sets up.
  if (NumPorts > 8) NumPorts = 8;
  c.bevelWidth = bevel ? 8 : 0;
  c.fillChannel = FillChannelNo;
  view.options = coCaption | coGrid | coCursorOnRec | coDate | coTime | coRightScale;
  // The records on show are dropped at each apply and come back only through LoadTrendHistory
  // below.
  ClearTrendRecords();
  c.flow = false;
  c.recording = false;
  c.gridXPixel = 60;
  // An interval of 60 gives 1000 ms; 1 would give 16 and is raised to 100. The 64-bit product
  // keeps a long interval from overflowing before the division.
  c.intervalMs = int(std::max<int64_t>(int64_t(interval) * 1000 / 60, 100));
  for (int i = 0; i < 8; ++i) {
    ChartChannelView& ch = c.channels[i];
    ch.valueTo = range.scale_max;
    ch.valueFrom = range.scale_min;
    // Fixed at 0 to 1000, unlike the signal of other kinds, which takes the raw range.
    ch.digitalFrom = 0;
    ch.digitalTo = 1000;
    ch.unit = units_image_URL;
    ch.name1.clear();
    ch.name2.clear();
    ch.colour = ChanColour[i];
    ch.visible = i < NumPorts;
    // Together with time 0.0 this forgets the last logged values, so none from before the apply
    // remain.
    LastLogRecord.values[i] = kLogNotRecorded;
  }
  LastLogRecord.time = 0.0;
  view.bevelOuter = colour;
  c.lineColour = font.colour;
  // Thousandths become percent: SecM 250 gives 25.
  c.lowLimit = SecM / 10;
  c.lowColour = CSecL;
  c.highLimit = SecH / 10;
  c.highColour = CSecH;
  // The middle sector's colour serves as the inner bevel here, where other kinds use colour_Inner.
  view.bevelInner = CSecM;
  if (!LogFile.empty()) {
    LogFile = FileNameOnly(LogFile);
    // While the program is busy the history is read only if PrePopulateCharts is set. It must
    // follow ClearTrendRecords, which would throw the loaded records away.
    if (Options.PrePopulateCharts.load() || !IsBusy()) LoadTrendHistory();
    Set(gsLogNow);
  }
  c.zoom = Zoom * 0.01;
  // Switched on last, once channels and history are in place.
  c.flow = true;
  c.recording = true;
}

void Gadget::ClearTrendRecords() {
  view.chart.records.clear();
  view.chart.msSinceRecord = 0;
  view.chart.capacity = std::max(1, TrendCapacity());
}

// Follows a changed width and keeps what still fits: when the capacity falls from 500 to 400, up
// to 100 records go from the front. Growing just raises the limit.
void Gadget::FitTrendCapacity() {
  ChartView& c = view.chart;
  const int cap = std::max(1, TrendCapacity());
  if (cap == c.capacity) return;
  c.capacity = cap;
  while (c.records.size() > size_t(cap)) c.records.pop_front();
}

// A width of 350 gives 300 records, unless kGraphMaxRecords is lower. At a width of 50 or less the
// result is 0 or negative, so both callers raise it to at least 1.
int Gadget::TrendCapacity() const { return std::min(kGraphMaxRecords, view.width - 50); }
