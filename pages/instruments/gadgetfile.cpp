/*
 * Turns the instrument list into numbered Ins sections of a Db and back. A single template,
 * GadgetKeys, names the keys in file order; run with SaveKeys it writes the fields and with
 * LoadKeys it fills them, so both directions share names, order and conditions. Saving walks
 * GadgetList by page and pass. Loading empties the list, creates an instrument from the first keys
 * of each section, then reads the rest into it and applies it. The range functions also serve on
 * their own for scaling preset files.
 */
#include "pages/instruments/gadgetfile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "nodes/ports.h"
#include "pages/instruments/drag.h"
#include "pages/instruments/gadget.h"
#include "pages/instruments/gadgetlist.h"
#include "base/config/config.h"
#include "base/files/db.h"

namespace {

// Positions and sizes beyond this are not pixels of any screen.
constexpr int kMaxPixels = 32767;
// Floor for any stored size; KeepMinimumSize then raises it to the kind's own minimum.
constexpr int kMinSize = 10;

// A NaN would get past the ordering checks in ReadGadgetRanges, since swapping two ends does not
// help when one is not a number.
double FiniteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

// Outside the 16-bit range a node or port number becomes one that never
// exists, instead of wrapping onto a real one.
uint16_t ToAddress16(int v) { return (v < 0 || v > 0xFFFF) ? 0xFFFF : uint16_t(v); }
// Same idea in 8 bits: 300 becomes 255 instead of wrapping to 44.
uint8_t ToPortType(int v) { return (v < 0 || v > 0xFF) ? 0xFF : uint8_t(v); }

// Kinds without block B: static pictures, web pages and web cams.
bool HasBlockB(int kind) { return kind != gkSGraphic && kind != gkWGraphic && kind != gkWebCam; }

// Kinds whose units text is a file name.
bool UnitsIsPath(int kind) {
  return kind == gkWGraphic || Gadget::IsPicture(kind) || Gadget::IsButton(kind) || kind == gkDropMenu;
}

// A web address is no file name: it keeps its case and slashes.
bool IsUrl(const std::string& text) { return text.find("://") != std::string::npos; }

bool IsDigitalType(uint8_t type) { return type == DIGITAL_IN || type == DIGITAL_OUT; }

// Save passes on a page: 0 static pictures, 2 labels, LEDs and value
// indicators, 1 everything else.
int SavePass(int kind) {
  if (kind == gkSGraphic) return 0;
  if (Gadget::IsIndicator(kind)) return 2;
  return 1;
}

// The suffix is appended to each key, so "" gives raw_max and "2" gives raw_max2 in the same
// section.
void WriteRange(Db& db, const ScaleRange& r, const char* suffix) {
  const std::string s = suffix;
  db.PutInt("raw_max" + s, r.raw_max);
  db.PutInt("raw_min" + s, r.raw_min);
  db.PutDouble("scale_max" + s, r.scale_max);
  db.PutDouble("scale_min" + s, r.scale_min);
}

// Only fills the ends, with defaults for missing keys; putting them in order is left to the
// caller.
void ReadRange(Db& db, ScaleRange& r, const char* suffix, int32_t fullScale) {
  const std::string s = suffix;
  r.raw_max = db.GetInt("raw_max" + s, fullScale);
  r.raw_min = db.GetInt("raw_min" + s, 0);
  r.scale_max = FiniteOr(db.GetDouble("scale_max" + s, 5.0), 5.0);
  r.scale_min = FiniteOr(db.GetDouble("scale_min" + s, 0.0), 0.0);
}

}  // namespace

// ---- ranges ----

void WriteGadgetRanges(const Gadget& g, Db& db) {
  WriteRange(db, g.range, "");
  db.PutInt("Precision", g.Precision);
  db.PutBool("Volts", g.Volts);
  if (g.kind == gkGraphOpPoint) WriteRange(db, g.range2, "2");
}

// Uses the port the instrument holds at the time of the call: its full scale is the default for
// raw_max, and its type decides whether Precision and Volts are read at all.
void ReadGadgetRanges(Gadget& g, Db& db) {
  const int32_t full = PortRawMax(g.port);
  ScaleRange& r = g.range;
  ReadRange(db, r, "", full);
  if (IsDigitalType(g.port.type)) {
    g.Precision = 1;
    g.Volts = false;
  } else {
    g.Precision = std::clamp(db.GetInt("Precision", 5), 0, 9);
    g.Volts = db.GetBool("Volts", true);
  }
  if (g.kind == gkGraphOpPoint) ReadRange(db, g.range2, "2", full);
  // Leaves raw_min below raw_max: 1023..0 is swapped to 0..1023, while an empty range such as 7..7
  // falls back to the port's full range.
  if (!(r.raw_min < r.raw_max)) {
    if (r.raw_min == r.raw_max) {
      r.raw_min = 0;
      r.raw_max = full;
    } else {
      std::swap(r.raw_min, r.raw_max);
    }
  }
  // Ordered independently of the raw range, so a scale stored as 100..0 loads as 0..100 and an
  // inverted scale is not kept.
  if (!(r.scale_min < r.scale_max)) {
    if (r.scale_min != r.scale_max) {
      std::swap(r.scale_min, r.scale_max);
    } else {
      r.scale_min = 0.0;
      r.scale_max = 5.0;
    }
  }
}

// ---- one section ----

namespace {

// What a load does to a value read before the instrument keeps it.
struct AsRead {
  int operator()(int v) const { return v; }
};
// The bounds are captured by value, so the returned function outlives this call. lo must not
// exceed hi, as std::clamp requires.
auto Clamp(int lo, int hi) {
  return [=](int v) { return std::clamp(v, lo, hi); };
}
auto AtLeast(int lo) {
  return [=](int v) { return std::max(lo, v); };
}
// Outside lo..hi the default, not the nearer end.
auto InOr(int lo, int hi, int fallback) {
  // With 0, 3 and 2, a stored 7 becomes 2, where Clamp would give 3.
  return [=](int v) { return v >= lo && v <= hi ? v : fallback; };
}

// Repeats the initial values of Gadget::ChanColour; keep the two lists equal, or a section without
// these keys loads other colours than a new instrument has.
constexpr uint32_t kChannelDefaults[8] = {clRed, clYellow, clBlue, clBlack, clLime, clAqua, clGreen, clGray};

// Has the same member names and argument order as LoadKeys so that GadgetKeys compiles with
// either. Defaults and fits are accepted but ignored: fields are written as they stand.
struct SaveKeys {
  Db& db;
  static constexpr bool kReads = false;
  template <class T, class Fit = AsRead>
  void Int(const std::string& key, const T& field, int, Fit = {}) {
    db.PutInt(key, field);
  }
  void Bool(const std::string& key, bool field, bool) { db.PutBool(key, field); }
  void Colour(const std::string& key, uint32_t field, int) { db.PutColour(key, int(field)); }
  void Text(const std::string& key, const std::string& field) { db.PutString(key, field); }
  void TextOr(const std::string& key, const std::string& field) { db.PutString(key, field); }
  void Path(const std::string& key, const std::string& field) { db.PutPath(key, field); }
  void Style(const Gadget& g) { db.PutString("Font_Style", g.StyleLetters()); }
  void Ranges(const Gadget& g) { WriteGadgetRanges(g, db); }
};

struct LoadKeys {
  Db& db;
  static constexpr bool kReads = true;
  template <class T, class Fit = AsRead>
  void Int(const std::string& key, T& field, int def, Fit fit = {}) {
    // The fit works on the full int before it is narrowed to the field's type. A NumPorts of 300
    // is clamped to 8; narrowed first, it would have become 44.
    field = T(fit(db.GetInt(key, def)));
  }
  void Bool(const std::string& key, bool& field, bool def) { field = db.GetBool(key, def); }
  void Colour(const std::string& key, uint32_t& field, int def) { field = uint32_t(db.GetColour(key, def)); }
  void Text(const std::string& key, std::string& field) { field = db.GetString(key); }
  // A missing or empty value keeps what the field holds.
  void TextOr(const std::string& key, std::string& field) { field = db.GetStringDefault(key, field); }
  void Path(const std::string& key, std::string& field) { field = db.GetString(key); }
  void Style(Gadget& g) { g.SetStyleLetters(db.GetString("Font_Style")); }
  void Ranges(Gadget& g) { ReadGadgetRanges(g, db); }
};

// The keys of an Ins section after "type", "vscreen" and "units_image_URL",
// in file order, each with its default and what a load makes of its value.
template <class Keys, class G>
void GadgetKeys(Keys& keys, G& g) {
  // On a save G is const Gadget, so anything here that changes the instrument must stand under if
  // constexpr (Keys::kReads). Key order matters on a load, because later keys take defaults,
  // limits and conditions from fields read earlier.
  const int kind = g.kind;
  auto& v = g.view;
  // Block A
  keys.Bool("bevel", g.bevel, false);
  keys.Int("left", v.left, 50, Clamp(0, kMaxPixels));
  keys.Int("top", v.top, 50, Clamp(0, kMaxPixels));
  // The current size is the default, so a section without these keys keeps the size the instrument
  // already has.
  keys.Int("height", v.height, v.height, Clamp(kMinSize, kMaxPixels));
  keys.Int("width", v.width, v.width, Clamp(kMinSize, kMaxPixels));
  // Not only when it is next redrawn on show: one on another page is saved
  // as it was read.
  if constexpr (Keys::kReads) g.KeepMinimumSize();
  keys.Colour("colour", g.colour, int(g.colour));
  keys.Colour("colour_Inner", g.colour_Inner, int(g.colour_Inner));
  keys.Text("caption", g.caption);
  keys.TextOr("Font_Name", g.font.name);
  keys.Int("Font_Size", g.font.size, g.font.size, AtLeast(1));
  keys.Colour("Font_Colour", g.font.colour, int(g.font.colour));
  keys.Style(g);

  // Block B
  if (HasBlockB(kind)) {
    if (Gadget::IsButton(kind)) keys.Path("GlyphFile", g.GlyphFile);
    if (kind == gkPinger) keys.Int("Ping_Rate", g.Ping_Rate, 5);
    // The effect reads and writes its own keys through the Db. None is created here: an instrument
    // without an effect object passes over them.
    if (g.effect) g.effect->LoadSave(keys.db, true, Keys::kReads ? Direction::Load : Direction::Save, "EffectType");
    if (Gadget::HasRanges(kind)) keys.Ranges(g);
    if (Gadget::HasSectors(kind)) {
      keys.Bool("SectorShow", g.SectorShow, true);
      if (Gadget::IsRoundMeter(kind)) {
        keys.Int("SectorOffset", g.SectorOffset, 0);
        keys.Int("SectorWidth", g.SectorWidth, 0);
        keys.Int("NeedleShape", g.NeedleShape, 7, Clamp(1, 7));
        keys.Colour("NeedleColour", g.NeedleColour, int(clLime));
      }
    }
    keys.Bool("Spoofing", g.Spoofing, false);
    // On a load this tests the flag just read, so the condition matches the one used when saving.
    // With spoofing off, the jitter flag and value are not stored.
    if (g.Spoofing) {
      keys.Bool("SpoofingJitter", g.SpoofingJitter, false);
      // Must follow the ranges, which set the limits. The min and max keep lo <= hi for std::clamp
      // even where this kind's ranges were not read. With a raw range of 0..1023, a stored 2000
      // loads as 1023.
      const int32_t lo = std::min(g.range.raw_min, g.range.raw_max);
      const int32_t hi = std::max(g.range.raw_min, g.range.raw_max);
      keys.Int("SpoofValue", g.SpoofValue, g.range.raw_min, Clamp(lo, hi));
    }
    if (kind == gkGraph) {
      keys.Int("Zoom", g.Zoom, 100, Clamp(10, 0xFFFF));
      keys.Int("NumPorts", g.NumPorts, 1, Clamp(1, 8));
    }
    keys.Path("ParserFile", g.ParserFile);
    if (Gadget::HasSectors(kind)) {
      keys.Int("SecM", g.SecM, 333);
      keys.Int("SecH", g.SecH, 666);
      // Missing sector colours follow the colours read above, not the constants a new instrument
      // starts with; an LED takes its inner colour for the low sector.
      keys.Colour("CSecL", g.CSecL, int(kind == gkLED ? g.colour_Inner : g.colour));
      keys.Colour("CSecM", g.CSecM, int(g.colour));
      keys.Colour("CSecH", g.CSecH, int(g.colour));
    }
    if (Gadget::IsInput(kind)) keys.Bool("SysLog", g.SysLog, false);
    if (Gadget::HasSectors(kind)) {
      keys.Int("AlarmSec", g.AlarmSec, -1, Clamp(-1, 2));
      keys.Int("AlarmSec2", g.AlarmSec2, -1, Clamp(-1, 2));
    }
    keys.Int("box", g.port.node, 1, ToAddress16);
    keys.Int("port", g.port.index, 0, ToAddress16);
    // Without this key the port keeps the type it already had.
    keys.Int("ptype", g.port.type, g.port.type, ToPortType);
  }

  // Block C
  if (kind == gkGraph) {
    keys.Int("FillChannelNo", g.FillChannelNo, 0, Clamp(0, 8));
    keys.Int("interval", g.interval, 300, AtLeast(1));
    keys.Text("LogFile", g.LogFile);
    // An unknown cycle goes back to the default 2 instead of the nearest valid one.
    keys.Int("LogCycle", g.LogCycle, 2, InOr(0, 3, 2));
    // Key names count from 1 and the array from 0: ChanColour1 is ChanColour[0].
    for (int i = 0; i < 8; ++i)
      keys.Colour("ChanColour" + std::to_string(i + 1), g.ChanColour[i], int(kChannelDefaults[i]));
  }
  if (Gadget::IsRefreshable(kind)) keys.Int("refresh", g.refresh, 60, AtLeast(0));
  if (kind == gkWebCam) keys.Int("VideoIndex", g.VideoIndex, 0, AtLeast(0));
  keys.Text("rem", g.rem);
  // A page above 100 becomes 0, which opens the menu, instead of leading to page 100.
  keys.Int("ClickScreen", g.ClickScreen, 0, InOr(0, 100, 0));
}

}  // namespace

// type, vscreen and units_image_URL stand outside GadgetKeys because LoadGadgets needs them to
// create the instrument before its other keys can be read.
void WriteGadgetSection(const Gadget& g, Db& db, int number) {
  const int kind = g.kind;
  db.SelectSectionN("Ins", number);
  db.PutString("type", KindName(kind));
  db.PutInt("vscreen", g.page);
  if (UnitsIsPath(kind) && !IsUrl(g.units_image_URL)) db.PutPath("units_image_URL", g.units_image_URL);
  else db.PutString("units_image_URL", g.units_image_URL);
  SaveKeys keys{db};
  GadgetKeys(keys, g);
}

// The instrument must already exist with its kind set, and its section must still be the selected
// one. Applying and storing the port name come last, since they work from the loaded settings.
void ReadGadgetSection(Gadget& g, Db& db) {
  LoadKeys keys{db};
  GadgetKeys(keys, g);
  g.DoAction(gaApply);
  StorePortName(g.port, g.caption, false);
}

// ---- the whole list ----

void SaveGadgets(Db& db) {
  // Counts only sections actually written. Numbers must have no gaps, because a load stops at the
  // first one missing.
  int number = 0;
  for (int page = 1; page <= 100; ++page)
    for (int pass = 0; pass < 3; ++pass)
      for (const Gadget* g = GadgetList; g; g = g->next) {
        // Within a page and pass the list order is kept. New instruments are appended to the list,
        // so the file order becomes the list order after the next load.
        if (g->page != page || g->Has(gsDeleted) || SavePass(g->kind) != pass) continue;
        WriteGadgetSection(*g, db, number++);
      }
}

void LoadGadgets(Db& db) {
  // Drag state is reset before the list is emptied, so DragGadget does not keep pointing at an
  // instrument being deleted.
  GadgetDrag = gdNone;
  DragGadget = nullptr;
  // A list that still holds instruments is emptied, not dropped.
  DeleteAllGadgets();
  for (int n = 0;; ++n) {
    if (!db.SelectSectionN("Ins", n)) break;
    // Tested only once section n is known to exist, so a file with exactly the maximum is not
    // reported. The count starts at 1 for that section: three beyond the limit give "3
    // instruments".
    if (n == kMaxGadgetSections) {
      // The file holds more than is kept: said at the end of the load, and
      // no save may drop the rest unasked.
      int more = 1;
      while (db.SelectSectionN("Ins", n + more)) ++more;
      ConfigLeftOut(std::to_string(more) + (more == 1 ? " instrument" : " instruments") + " after the first " +
                    std::to_string(kMaxGadgetSections));
      break;
    }
    const std::string type = db.GetString("type");
    const int page = db.GetInt("vscreen", 1);
    const std::string units = db.GetString("units_image_URL");
    const int kind = FindKindByName(type);
    const std::string section = "[Ins" + std::to_string(n) + "]";
    // A section that can't be used is reported and skipped; the ones after it still load.
    if (kind < 0) {
      ConfigNotRead(section + " (unknown type " + (type.empty() ? std::string("none") : type) + ")");
      continue;
    }
    Gadget* g = NewGadget(kind, page, units);
    if (!g) {
      std::string why = section;
      why += " (" + type;
      why += " on page " + std::to_string(page) + ")";
      ConfigNotRead(why);
      continue;
    }
    ReadGadgetSection(*g, db);
  }
}

// ---- scaling presets ----

bool SaveScalePreset(const Gadget& gadget, const std::string& path) {
  // No section is selected: a preset holds just the range keys. The flush comes before WriteOk so
  // that the result covers the data written by it.
  Db db(path, Direction::Save);
  if (db.OpenFailed()) return false;
  WriteGadgetRanges(gadget, db);
  db.Flush(true);
  return db.WriteOk();
}

// False means only that the file did not open; missing keys take their defaults and still give
// true. Only the fields change here, so applying them to the control is up to the caller.
bool LoadScalePreset(Gadget& gadget, const std::string& path) {
  Db db(path, Direction::Load);
  if (db.OpenFailed()) return false;
  ReadGadgetRanges(gadget, db);
  return true;
}
