// The per-tick update of the display kinds: channel values, sector, alarm,
// the control record, pictures, the trend chart and its chart log.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "pages/instruments/gadget.h"
#include "pages/instruments/gadgetlist.h"
#include "pages/instruments/pinger.h"
#include "base/config/config.h"
#include "base/text/datetime.h"
#include "base/files/fileutil.h"
#include "base/system/locks.h"
#include "base/system/logs.h"
#include "base/text/numbers.h"
#include "base/config/options.h"

namespace {

// The fixed start makes the jitter sequence the same in each run until SeedSpoofJitter is called.
std::minstd_rand g_jitter(1);

// refresh seconds as ticks, kept within the counter's range.
int32_t RefreshTicks(int32_t seconds) {
  // Ten ticks make a second, so 30 gives 300. The product is formed in 64 bits because the 32-bit
  // one could overflow.
  return int32_t(std::clamp<int64_t>(int64_t(seconds) * 10, INT32_MIN, INT32_MAX));
}

// Writes only on a difference and reports it, so callers can gather the results with |= into one
// redraw flag.
template <class T>
bool Assign(T& field, const T& v) {
  if (field == v) return false;
  field = v;
  return true;
}

}  // namespace

// Zero is replaced by 1, the same start as the default.
void SeedSpoofJitter(uint32_t seed) { g_jitter.seed(seed ? seed : 1); }

int Gadget::ChannelOffset(int channel) const { return kind == gkGraph && alternatePorts ? channel * 2 : channel; }

// With alternatePorts, channel 3 of an instrument at port 4 reads port 10. The kind is not tested
// here, unlike in ChannelOffset, and the sum wraps at 16 bits.
uint16_t Gadget::ChannelPort(int channel) const {
  return uint16_t(port.index + (alternatePorts ? channel * 2 : channel));
}

// A live reading gives its value and one marked none gives raw_min. Any other reading keeps its
// value unless BaselineOnCommsFail asks for raw_min.
int32_t Gadget::PortValueFor(const PortReading& r) const {
  if (r.Live()) return r.value;
  if (r.none) return range.raw_min;
  return Options.BaselineOnCommsFail.load() ? range.raw_min : r.value;
}

int32_t Gadget::ReadRaw(int channel) {
  if (Spoofing && Options.AllowSpoofData.load() && !IsInput(kind)) {
    const int64_t v = SpoofValue;
    if (!SpoofingJitter) return SpoofValue;
    const int64_t r = int64_t(g_jitter() & 0x7FFFFFFF);
    int64_t out = v;
    // The jitter spans about one percent around the value: 1000 gives 995 to 1004. From 10 to 99
    // it is the value or one less, and below 10 there is none.
    if (v >= 100) out = (r % v) / 100 + v - v / 200;
    else if (v >= 10) out = v - 1 + (r % 2);
    return int32_t(std::clamp<int64_t>(out, INT32_MIN, INT32_MAX));
  }
  PortAddress at = port;
  if (channel > 0) at.index = ChannelPort(channel);
  return PortValueFor(ReadPortValue(at, true));
}

// The value's place on the scale in thousandths is compared with SecM and SecH. On a scale of 0 to
// 50, 20 gives 400, which is sector 1 if SecM is 300 and SecH 700. An empty or reversed scale and
// a NaN value give sector 0.
int Gadget::SectorIndex() const {
  const double span = range.scale_max - range.scale_min;
  if (!(span > 0)) return 0;
  const double p = std::trunc((value - range.scale_min) * 1000.0 / span);
  if (std::isnan(p)) return 0;
  if (p < SecM) return 0;
  if (p < SecH) return 1;
  return 2;
}

uint32_t Gadget::SectorColour(int sector) const {
  switch (sector) {
    case 0: return CSecL;
    case 2: return CSecH;
    default: return CSecM;
  }
}

// Fills channelValue for 1 to 8 channels from the script or the ports, then takes channel 0 as the
// value that the sector and displays use. The second channel of a gkGraphOpPoint has its own range
// and is read from a port even when a script is loaded.
void Gadget::UpdateValues(bool& failure) {
  failure = false;
  const int channels = std::clamp<int>(NumPorts, 1, 8);
  const bool scripted = script && !IsInput(kind);
  const bool spoofed = Spoofing && Options.AllowSpoofData.load() && !IsInput(kind);
  bool ownRead = false;
  PortReading own;
  for (int i = 0; i < channels; ++i) {
    const bool second = kind == gkGraphOpPoint && i == 1;
    const ScaleRange& r = second ? range2 : range;
    double raw = 0.0;
    if (scripted && !second) {
      // After an error the script is not run again until the flag is cleared, as StartScript does.
      if (!Has(gsScriptError)) {
        const double x = script->Run(i);
        if (std::isnan(x)) ReportScriptError();
        else raw = x;
      }
      // Tested again after the run, so an error shows as a failure in the same update.
      if (Has(gsScriptError)) {
        raw = r.scale_min;
        failure = true;
      }
    } else {
      // The instrument's own port decides the failure flag (and keeps the
      // port polled); one read per update serves every channel.
      if (!ownRead) {
        own = ReadPortValue(port, true);
        ownRead = true;
      }
      failure = !own.Live();
      // Channel 0 reuses the reading just made unless data is spoofed; the failure flag follows
      // the real port even then.
      raw = (i == 0 && !spoofed) ? PortValueFor(own) : ReadRaw(i);
    }
    double v = Interpolate(r, raw);
    // Value indicators and labels may show figures outside the scale; the other kinds are held to
    // its ends.
    if (kind != gkValueInd && !IsLabel(kind)) {
      // NaN stays NaN here; every later use tests it before a cast.
      if (v < r.scale_min) v = r.scale_min;
      if (v > r.scale_max) v = r.scale_max;
    }
    channelValue[i] = v;
  }
  value = channelValue[0];
}

void Gadget::UpdateAlarm(bool failure, int sector) {
  // The repeat countdown goes on during a failure, while arming and firing wait for a good
  // reading.
  if (AlarmCountdown > 0) --AlarmCountdown;
  if (failure) return;
  // The alarm is armed by an update outside both alarm sectors or within the first 100 ticks, and
  // cannot fire before that. In those first ticks it only arms, even inside an alarm sector.
  if ((sector != AlarmSec && sector != AlarmSec2) || GadgetTicks.load() <= 100) {
    Set(gsAlarmArmed);
    return;
  }
  if (AlarmCountdown != 0 || !Has(gsAlarmArmed)) return;
  if (effect) {
    AlarmCountdown = AlarmRepeatTicks(effect->type);
    // AlarmGadget names the instrument only while Fire runs and is cleared straight after.
    AlarmGadget = GadgetRef(this);
    effect->Fire();
    AlarmGadget = nullptr;
  } else {
    // Without an effect the alarm is repeated after 600 ticks, one minute.
    AlarmCountdown = 600;
  }
  LogSystem("Alarm on Page " + std::to_string(page) + " Instrument " + caption);
  if (Options.ChangePageOnAlarm.load() && page != CurrentPage) {
    if (GadgetEnv().restoreFromTray) GadgetEnv().restoreFromTray();
    ShowGadgetPage(page);
  }
}

// Copies the new state into the view by family. The result tells of changed texts, formats,
// colours and pictures, but not of every field: meter values, label texts and plot points are set
// without it. Hidden meters, bars, lamps, labels and pictures are skipped, while trends, web pages
// and pingers go on.
bool Gadget::UpdateKindStep(int sector) {
  GadgetView& v = view;
  const bool visible = Visible();
  const uint32_t sc = SectorColour(sector);
  bool changed = false;
  switch (KindInfo(kind).family) {
    case gfRoundMeter:
    case gfLinearMeter:
    case gfThermometer:
      if (!visible) break;
      v.value = value;
      // The two with a value read-out show the figure as the bars do, not
      // rounded to one decimal.
      if (kind == gkVMeter || kind == gkThermometer) changed |= Assign(v.signal.valueFormat, ReadoutFormat(v.value));
      if (sectorBevel) changed |= Assign(v.bevelInner, sc);
      changed |= Assign(v.signal.name1, SectorCaption());
      break;
    case gfFlexMeter:
      if (!visible) break;
      v.value = value;
      if (sectorBevel) changed |= Assign(v.bevelInner, sc);
      break;
    case gfBar:
    case gfTank:
      if (!visible) break;
      v.value = value;
      changed |= Assign(v.signal.valueFormat, ReadoutFormat(v.value));
      // The vertical bar has no room for the sector's text.
      changed |= Assign(v.signal.name1, kind == gkVBar ? std::string() : SectorCaption());
      break;
    case gfValueInd:
      if (!visible) break;
      // A black sector colour leaves the font colour as it was.
      if (sc != clBlack) changed |= Assign(v.valueFontColour, sc);
      changed |= Assign(v.signal.valueFormat, ReadoutFormat(value));
      v.value = value;
      changed |= Assign(v.signal.name1, SectorCaption());
      break;
    case gfLed:
      if (!visible) break;
      v.lampOn = v.lampOff = sc;
      if (ledSectorCaption) {
        uint32_t fc = sc;
        // In an alarm sector the text is black for ticks 5 to 9 of each ten, so it blinks once a
        // second.
        if (flash && (sector == AlarmSec || sector == AlarmSec2) && GadgetTicks.load() % 10 >= 5) fc = clBlack;
        changed |= Assign(v.fontColour, fc);
      }
      changed |= Assign(v.caption, SectorCaption());
      break;
    case gfLabel:
      if (!visible) break;
      v.fontColour = sc;
      v.caption = LabelText(value);
      if (kind == gkTransLabel && !transparent) {
        // Countdown runs from 0 to 49 and round again, with a negative start taken as 0, so a
        // change is reported once in 50 ticks.
        Countdown = (Countdown < 0 ? 0 : Countdown + 1) % 50;
        if (Countdown == 10) changed = true;
      }
      break;
    case gfPicture:
      if (visible) changed |= UpdatePicture(sc);
      break;
    case gfOpPoint:
      // A countdown at 0 stays there, so a refresh of 0 means no reload on a timer.
      if (Countdown > 0 && --Countdown == 0) {
        Countdown = RefreshTicks(refresh);
        ++v.backgroundLoads;
        DrawFrame(colour);
      }
      v.plotX = channelValue[1];
      v.plotY = channelValue[0];
      ++v.plots;
      break;
    case gfTrend: changed |= UpdateGraph(sector); break;
    case gfWebPage:
      if (units_image_URL.empty()) break;
      // Here zero or less means load now, the opposite of the picture countdown, where zero means
      // idle.
      if (Countdown <= 0) {
        v.url = units_image_URL;
        ++v.navigations;
        Countdown = RefreshTicks(refresh);
      } else {
        --Countdown;
      }
      break;
    case gfWebCam: break;
    case gfPinger:
      if (GadgetEnv().pingerTick) GadgetEnv().pingerTick(*this);
      else PingerTick(*this);
      break;
    default: break;
  }
  return changed;
}

void Gadget::DrawFrame(uint32_t frameColour) {
  // There is nothing to frame until a picture file has been set.
  if (!bevel || view.pictureFile.empty()) return;
  view.frameWidth = view.width <= 100 ? 4 : 6;
  view.frameColour = frameColour;
  ++view.frames;
}

bool Gadget::UpdatePicture(uint32_t sectorColour) {
  bool changed = false;
  int index = 0;
  if (kind == gkDGraphic) {
    // Compared as a double: NaN and huge values never reach a cast.
    const double t = std::trunc(value);
    // The index has to fit two digits in the file name. NaN fails both tests and gives 0.
    index = t >= 99 ? 99 : t > 0 ? int(t) : 0;
  }
  bool reload = false;
  if (Countdown > 0 && --Countdown == 0) {
    Countdown = RefreshTicks(refresh);
    reload = true;
  }
  if (kind == gkDGraphic && index != LastPictureIndex) reload = true;
  if (reload) {
    // Stored even if the file is refused below, so a bad name is not tried again on every update.
    LastPictureIndex = index;
    std::string file = units_image_URL;
    const std::string ext = FileExtension(file);
    bool ok = ext == ".gif" || ext == ".jpg" || ext == ".bmp";
    if (ok && kind == gkDGraphic) {
      // The last "00" before the extension is the placeholder: for index 7, "tank00.gif" becomes
      // "tank07.gif". A name without it loads nothing.
      const size_t at = file.rfind("00" + ext);
      if (at == std::string::npos) {
        ok = false;
      } else {
        char digits[8];
        std::snprintf(digits, sizeof digits, "%02d", index);
        file.replace(at, std::string::npos, digits + ext);
      }
    }
    if (ok) {
      view.pictureFile = file;
      ++view.pictureLoads;
      view.pictureCaption = caption.empty() ? std::string() : CaptionPart(index);
      view.captionClear = transparent;
      changed = true;
    }
  }
  // The sector's colour can change without a new picture, so the frame is handled apart from the
  // reload.
  if (colour != sectorColour) {
    colour = sectorColour;
    DrawFrame(colour);
  }
  return changed;
}

void Gadget::RecordTrend() {
  ChartView& c = view.chart;
  if (!c.recording) return;
  // The width may have changed since the last record (page zoom, resize).
  FitTrendCapacity();
  // The time axis takes one record per intervalMs: the time past the
  // record is kept, or the chart would run slow.
  c.msSinceRecord += 100;
  const int step = std::max(1, c.intervalMs);
  if (c.msSinceRecord < step) return;
  // With intervalMs 250 the first record comes at 300 and keeps 50, the next two updates later at
  // 250, so the average stays true.
  c.msSinceRecord %= step;
  LogRecord r;
  r.time = ClockTime();
  for (int i = 0; i < 8; ++i) r.values[i] = uint16_t(c.channels[i].digital);
  // At least 1, because with a capacity of 0 the loop below would go on popping from an empty
  // queue.
  const size_t cap = size_t(std::max(1, c.capacity));
  while (c.records.size() >= cap) c.records.pop_front();
  c.records.push_back(r);
}

// Sets the chart's caption, turns channel values into thousandths of the scale, records them for
// the screen and writes the log file when due. Only the caption affects the result.
bool Gadget::UpdateGraph(int sector) {
  ChartView& c = view.chart;
  bool changed = false;
  if (Visible()) {
    const std::string text = SectorCaption() + DivisionText(interval);
    if (view.caption != text) {
      view.caption = text;
      c.channels[0].name1 = text;
      changed = true;
    }
  }
  const int channels = std::clamp<int>(NumPorts, 1, 8);
  const double span = range.scale_max - range.scale_min;
  uint16_t p[8];
  for (int i = 0; i < channels; ++i) {
    double v = channelValue[i];
    // Before the first record, a value on the scale's bottom is raised by just over a thousandth
    // of the span.
    if (c.records.empty() && v == range.scale_min) v += span / 950;
    p[i] = LogPerMille(v, range.scale_min, range.scale_max);
    c.channels[i].digital = p[i];
  }
  // Must follow the loop above, since it copies each channel's digital value into the record.
  RecordTrend();

  if (!LogFile.empty()) {
    // The recorded channels always carry this update's values, so a record
    // forced by an apply or by the minute holds what is shown, not 1001.
    bool differed = false;
    for (int i = 0; i < channels; ++i) {
      if (LastLogRecord.values[i] != p[i]) {
        LastLogRecord.values[i] = p[i];
        differed = true;
      }
    }
    // A record is due when a channel differs, or when the count of unchanged updates reaches 600,
    // about a minute. A change does not reset that count.
    if (!Has(gsLogNow)) {
      if (differed) {
        Set(gsLogNow);
      } else if (++Countdown > 599) {
        Countdown = 0;
        Set(gsLogNow);
      }
    }
    if (Has(gsLogNow)) {
      // The name is worked out for each record, so logging moves to a new file when the period
      // changes.
      const std::string file = PeriodFileNameNow(LogFile, LogCycle);
      // Cleared before the write, so a record that fails to be written is not tried again on the
      // next update.
      Clear(gsLogNow);
      LastLogRecord.time = ClockTime();
      AppendLogRecord(file, LastLogRecord);
    }
  }
  return changed;
}

void Gadget::StartScript() {
  if (script) {
    // The same file keeps its running script and state; a restart has to make the names differ
    // first.
    if (script->FileName() == ParserFile) return;
    script.reset();
  }
  if (!CanHaveScript(kind)) {
    // A kind that cannot run scripts loses its setting, so later checks of ParserFile find none.
    ParserFile.clear();
    return;
  }
  Clear(gsScriptError);
  if (ParserFile.empty()) return;
  if (IsScriptFile(ParserFile, false)) {
    // The script pointer is passed for the call to fill. A NaN result sets the error flag, and
    // UpdateValues then does not run the script.
    const double r = EvaluateGadgetScaler(ParserFile, script, port, this);
    if (std::isnan(r)) {
      Set(gsScriptError);
      LogSystem("Script Error on page:" + std::to_string(page) + " Gadget " + KindName(kind) + " \"" + caption +
                "\" script \"" + ParserFile + "\"");
    }
  } else {
    LogSystem("Error starting Parserfile " + ParserFile);
  }
}

// Setting the flag stops further runs in UpdateValues, so a failing script is logged once and not
// on every tick.
void Gadget::ReportScriptError() {
  Set(gsScriptError);
  LogSystem("Script Error on page:" + std::to_string(page) + " GADGET \"" + caption + "\" script \"" + ParserFile +
            "\"");
}

// Refills the chart from the current period's log file. The whole file is read through a ring that
// keeps the newest samples, and the chart is touched only once at least one has been read.
void Gadget::LoadTrendHistory() {
  if (!KeepsChartLog(kind) || LogFile.empty()) return;
  const std::string file = PeriodFileNameNow(LogFile, LogCycle);
  const int capacity = TrendCapacity();
  // A chart too narrow to hold a record keeps what it has.
  if (capacity <= 0) return;
  std::vector<LogRecord> ring;
  // If the memory cannot be had, the chart keeps its present records.
  try {
    ring.resize(size_t(capacity));
  } catch (...) {
    return;
  }
  const uint32_t step = uint32_t(std::max(view.chart.intervalMs, 100));
  uint64_t count = 0;
  {
    // The guard lives only as long as these braces, so the lock is not held while the chart is
    // rebuilt.
    LogFileLockGuard lock;
    FILE* f = OpenFileCreatingDirs(file, "rb");
    if (!f) return;
    ResetLogReader(0);
    while (const LogRecord* s = ReadLogSample(f, 0, step)) {
      // Once the ring is full, each new sample overwrites the oldest one.
      ring[size_t(count % uint64_t(capacity))] = *s;
      ++count;
    }
    std::fclose(f);
  }
  const uint64_t n = std::min<uint64_t>(count, uint64_t(capacity));
  if (n == 0) return;
  ChartView& c = view.chart;
  c.capacity = capacity;
  c.records.clear();
  // The oldest sample sits where the next would be written. With capacity 3 and 5 samples, start
  // is 2 and slots 2, 0, 1 give samples 3, 4, 5 in time order.
  const uint64_t start = count < uint64_t(capacity) ? 0 : count % uint64_t(capacity);
  for (uint64_t i = 0; i < n; ++i) c.records.push_back(ring[size_t((start + i) % uint64_t(capacity))]);
  ++c.historyFills;
}
