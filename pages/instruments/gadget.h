// The on-screen instrument (Gadget): the record of its settings and
// run-time state, the kind-group predicates, and the single dispatcher
// through which every per-kind action runs. A Gadget is a plain class:
// behaviour is chosen by switching on the kind (its row in gadget_kinds.h).
//
// The model never touches a widget. Each action writes the instrument's
// GadgetView (gadgetview.h), and the control layer, through the hooks of
// GadgetEnv(), makes, paints and frees the control from that record. All of
// this runs on the main thread; other threads reach an instrument only after
// ValidateGadget (gadgetlist.h).
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "events/evrecord.h"
#include "nodes/ports.h"
#include "nodes/scaling.h"
#include "pages/charts/chartlog.h"
#include "pages/instruments/gadget_kinds.h"
#include "pages/instruments/gadgetlist.h"
#include "pages/instruments/gadgetview.h"
#include "pages/instruments/scaler.h"

enum GadgetAction : uint8_t {
  gaCreate = 0,
  gaDestroy = 1,
  gaApply = 2,
  gaUpdate = 3,
  gaRedraw = 4,
  gaShow = 5,
};

enum GadgetState : uint8_t {
  gsLogNow = 1,
  gsFromPalette = 2,
  gsDeleted = 4,
  gsScriptError = 8,
  gsClickPending = 16,
  gsSwitchOn = 32,
  gsAlarmArmed = 64,
};

// The font of an instrument's texts (style letters B, I, S, U).
struct GadgetFont {
  std::string name = "MS Sans Serif";
  int size = 8;
  uint32_t colour = 0x000000;
  bool bold = false, italic = false, strikeOut = false, underline = false;
};

// Colours (Windows colour integers 0x00BBGGRR).
constexpr uint32_t clBlack = 0x000000, clWhite = 0xFFFFFF, clSilver = 0xC0C0C0, clGray = 0x808080, clYellow = 0x00FFFF,
                   clLime = 0x00FF00, clRed = 0x0000FF, clBlue = 0xFF0000, clAqua = 0xFFFF00, clGreen = 0x008000;

constexpr uint32_t kGadgetValidMark = 0x47414447;  // "GDAG"
constexpr int kHoldOffTicks = 51;
constexpr int kHoldOffQelvarTicks = 6;
constexpr int kGraphMaxRecords = 2000;

// What the control layer is told after the model has written the record.
enum ControlNotice : uint8_t {
  ncCreate = 0,   // make the control
  ncDestroy = 1,  // hide, disable and free it
  ncApply = 2,    // settings changed
  ncUpdate = 3,   // values changed
  ncRedraw = 4,   // repaint (size clamped)
  ncShow = 5,     // visibility changed
  ncMoved = 6,    // dragged or resized; scroll it into view
};

class Gadget;
struct PingerState;
class TTariff;
class TLogger;

// How the instruments reach the window and the parts built elsewhere. Every
// hook may be left empty: then the window is never minimised or busy,
// ShowPage sets CurrentPage, and nothing is painted.
struct GadgetEnvironment {
  void (*control)(Gadget& gadget, ControlNotice notice) = nullptr;
  bool (*trayMinimised)() = nullptr;
  bool (*layoutBusy)() = nullptr;
  void (*restoreFromTray)() = nullptr;
  void (*showPage)(int page) = nullptr;
  void (*pingerTick)(Gadget& gadget) = nullptr;       // the ping monitor's own step
  void (*gadgetDestroyed)(Gadget* gadget) = nullptr;  // editors and windows drop it
  bool (*cursorPosition)(int& x, int& y) = nullptr;   // screen position, for DragStep
};
GadgetEnvironment& GadgetEnv();
// The three hooks' answers, as the model uses them.
bool WindowMinimised();
bool WindowLayoutBusy();
void ShowGadgetPage(int page);

// Instrument step counter and the instrument whose alarm effect is running.
extern std::atomic<uint32_t> GadgetTicks;
extern GadgetRef AlarmGadget;

// Number of significant digits helper of the texts: the smallest k >= 1 with
// |n| <= 10^k.
int DigitCount(int64_t n);
// The n-th (from 0) ';'-separated field; the whole text when it holds no
// separator; "OVERLOAD" when it has n fields or fewer.
std::string FieldOf(const std::string& text, int n, char separator);
// " (%d Secs/Div)", " (1 Min/Div)", " (%d Mins/Div)", " (1 Hour/Div)", " (%d Hours/Div)".
std::string DivisionText(int seconds);
// Seeds the pseudo-random source of spoof jitter (tests).
void SeedSpoofJitter(uint32_t seed);
// Scale steps of a round or linear meter; rounds the signal's value range.
int RoundScaleSteps(SignalView& signal);
// The AlarmCountdown an effect kind sets after firing.
int AlarmRepeatTicks(int effectKind);

class Gadget {
 public:
  // Makes a complete instrument at left 30, top 70 of the page, appended to
  // the GadgetList. The caller guarantees a kind of the kind table and page 1..100
  // (NewGadget).
  Gadget(int k, int pg, const std::string& units);
  // Only SweepDeletedGadgets destroys instruments.
  ~Gadget();
  Gadget(const Gadget&) = delete;
  Gadget& operator=(const Gadget&) = delete;

  // ---- settings ----
  Gadget* next = nullptr;   // link of the GadgetList
  const uint64_t id;        // never reused in a run (GadgetRef)
  int32_t page = 1;         // 1..100
  int32_t ClickScreen = 0;  // page shown on a click; 0 opens the menu
  uint8_t kind = 0;         // GadgetKind
  ScaleRange range;
  ScaleRange range2;  // second channel of a GraphOpPoint
  PortAddress port;
  std::string caption;
  std::string rem;
  std::string GlyphFile;
  std::string units_image_URL;
  std::string ParserFile;
  int32_t Ping_Rate = 5;
  int32_t SecM = 333;
  int32_t SecH = 666;
  uint32_t CSecL = clYellow, CSecM = clLime, CSecH = clRed;
  int8_t AlarmSec = -1, AlarmSec2 = -1;
  std::unique_ptr<EVEFFECT> effect;  // present when HasAlarmEffect
  // Option flags.
  bool bevel = false;
  bool SysLog = false;  // log user writes
  bool Volts = false;   // the editor shows the raw range in volts
  bool Spoofing = false;
  bool SpoofingJitter = false;
  bool SectorShow = true;  // meters draw their sectors
  // Style letters C E T L G F A H (B I S U are the font's).
  bool centred = false;           // C
  bool editable = false;          // E
  bool transparent = false;       // T
  bool ledSectorCaption = false;  // L
  bool sectorBevel = false;       // G
  bool flash = false;             // F
  bool alternatePorts = false;    // A: channel n reads port + 2n
  bool httpPing = false;          // H
  uint32_t colour = clSilver;
  uint32_t colour_Inner = clGray;
  GadgetFont font;
  int32_t NeedleShape = 7;
  uint32_t NeedleColour = clLime;
  int32_t SectorOffset = 0, SectorWidth = 0;
  int32_t interval = 300;  // Graph: seconds per 60-pixel division
  uint8_t NumPorts = 1;
  uint8_t FillChannelNo = 0;
  uint16_t Zoom = 100;
  std::string LogFile;
  uint8_t LogCycle = 2;
  uint32_t ChanColour[8] = {clRed, clYellow, clBlue, clBlack, clLime, clAqua, clGreen, clGray};
  int32_t VideoIndex = 0;
  int32_t refresh = 60;
  int32_t Precision = 5;
  int32_t SpoofValue = 0;

  // ---- run-time state ----
  std::atomic<uint32_t> validity{0};
  TTariff* tariffWindow = nullptr;  // owned by the forms layer, which closes it
  TLogger* loggerWindow = nullptr;  //   when told through gadgetDestroyed
  std::unique_ptr<ScalerScript> script;
  std::unique_ptr<PingerState> pinger;  // Pinger: its ping state (pinger.h)
  double value = 0.0;
  double channelValue[8] = {};  // this update's channel values
  int32_t LastPictureIndex = -1;
  std::atomic<uint8_t> state{gsAlarmArmed};
  int32_t AlarmCountdown = 0;
  int32_t HoldOff = 0;
  int32_t LastRawSent = NO_VALUE;
  double LastUserValue = 268435455.0;
  LogRecord LastLogRecord;
  int32_t Countdown = 2;
  GadgetView view;

  bool Has(GadgetState bit) const { return (state.load(std::memory_order_relaxed) & bit) != 0; }
  void Set(GadgetState bit) { state.fetch_or(bit, std::memory_order_relaxed); }
  void Clear(GadgetState bit) { state.fetch_and(uint8_t(~bit), std::memory_order_relaxed); }

  // ---- kind groups ----
  static bool IsLabel(int kind);
  static bool IsPicture(int kind);
  static bool IsTank(int kind);
  static bool IsButton(int kind);
  static bool IsSwitch(int kind);
  static bool IsInput(int kind);
  static bool CanHaveScript(int kind);
  static bool IsRoundMeter(int kind);
  static bool IsAnalog(int kind);
  static bool IsRefreshable(int kind);
  static bool IsIndicator(int kind);
  static bool HasOwnSource(int kind);
  static bool HasWholeRange(int kind);
  static bool HasSectors(int kind);
  static bool HasRanges(int kind);
  static bool HasAlarmEffect(int kind);
  static bool KeepsChartLog(int kind);
  static bool IsValidKind(int kind) { return kind >= 0 && kind < kGadgetKinds; }

  // "BISUCETLGFAH" letters of the options that are on, in that order.
  std::string StyleLetters() const;
  // Clears the font style and the eight flags, then sets each letter found.
  void SetStyleLetters(const std::string& letters);

  // ---- actions ----
  void DoAction(GadgetAction action);
  void SetDefaultRange(double scaleMax);
  void MarkDeleted();
  void ClampMinSize(int minWidth, int minHeight);
  // ClampMinSize with the kind's minimum.
  void KeepMinimumSize();
  bool OnPage() const;
  bool Visible() const;

  // ---- values (update) ----
  int32_t ReadRaw(int channel);
  int ChannelOffset(int channel) const;
  uint16_t ChannelPort(int channel) const;
  int SectorIndex() const;
  uint32_t SectorColour(int sector) const;
  void StartScript();
  void ReportScriptError();
  void LoadTrendHistory();
  int TrendCapacity() const;  // the smaller of 2000 and width - 50

  // ---- texts and formats ----
  std::string CaptionPart(int n) const;
  std::string SectorCaption() const;
  std::string UnitsText() const { return units_image_URL; }
  std::string ValueFormat(int64_t n) const;
  // The read-out's pattern for the value: ValueFormat of its whole part, with
  // the decimals a value too small for them needs to show its significant
  // digits (-2.35e-05 is not "0.0000"); no decimals where there were none.
  std::string ReadoutFormat(double v) const;
  std::string ScaleFormat() const;
  std::string LabelText(double v) const;
  std::string HintText();

  // ---- user input and write-back ----
  void StartHoldOff();
  void WriteAnalog(int32_t raw, double scaled);
  void WriteSwitch(bool on, bool userAction);
  bool SwitchState(bool checked);
  void DropMenuSelected(int index);
  // The control layer reports input: a dial or slider moved to a raw
  // position; a NumberEdit's text changed (hold-off 51); a button pressed
  // or a switch flipped (clicked marks the user action).
  void ControlMoved(int32_t digital);
  void ControlTextChanged(const std::string& text);
  void ControlChecked(bool checked, bool clicked);

  // ---- list operations on one instrument (gadgetlist.cpp) ----
  static void CopyFrom(Gadget& target, const Gadget& source, int page);
  bool LogFileInUse(const std::string& name) const;
  bool CheckPortClash() const;
  void AcknowledgeAlarm();
  void CancelAlarm();

 private:
  bool Notify(ControlNotice notice);
  void ApplyCommon();
  void ApplySectors();
  void CreateStep();
  void ApplyStep();
  void ApplyBevelPair();
  bool ApplyIndicatorStep();
  bool ApplyDisplayStep();
  bool ApplyInputStep();
  void RedrawStep();
  void UpdateValues(bool& failure);
  void UpdateAlarm(bool failure, int sector);
  bool UpdateKindStep(int sector);
  bool UpdateInputStep();
  bool UpdatePicture(uint32_t sectorColour);
  bool UpdateGraph(int sector);
  void ApplyGraph();
  void DrawFrame(uint32_t frameColour);
  void ClearTrendRecords();
  // Capacity follows the drawn width; the oldest records go when it shrinks.
  void FitTrendCapacity();
  void RecordTrend();
  // The raw input a reading gives: raw_min without a value, or for a stale
  // one with Baseline On Comms Fail.
  int32_t PortValueFor(const PortReading& r) const;
};
