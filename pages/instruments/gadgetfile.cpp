#include "pages/instruments/gadgetfile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "nodes/ports.h"
#include "pages/instruments/drag.h"
#include "pages/instruments/gadget.h"
#include "pages/instruments/gadgetlist.h"
#include "base/db.h"

namespace {

// Positions and sizes beyond this are not pixels of any screen.
constexpr int kMaxPixels = 32767;
constexpr int kMinSize = 10;

double FiniteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

// Outside the 16-bit range a node or port number becomes one that never
// exists, instead of wrapping onto a real one.
uint16_t ToAddress16(int v) { return (v < 0 || v > 0xFFFF) ? 0xFFFF : uint16_t(v); }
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
  if (Gadget::IsLabel(kind) || kind == gkLED || kind == gkValueInd) return 2;
  return 1;
}

void WriteRange(Db& db, const ScaleRange& r, const char* suffix) {
  const std::string s = suffix;
  db.PutInt("raw_max" + s, r.raw_max);
  db.PutInt("raw_min" + s, r.raw_min);
  db.PutDouble("scale_max" + s, r.scale_max);
  db.PutDouble("scale_min" + s, r.scale_min);
}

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
  if (!(r.raw_min < r.raw_max)) {
    if (r.raw_min == r.raw_max) {
      r.raw_min = 0;
      r.raw_max = full;
    } else {
      std::swap(r.raw_min, r.raw_max);
    }
  }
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

void WriteGadgetSection(const Gadget& g, Db& db, int number) {
  const int kind = g.kind;
  const GadgetView& v = g.view;
  db.SelectSectionN("Ins", number);
  // Block A
  db.PutString("type", KindName(kind));
  db.PutInt("vscreen", g.page);
  if (UnitsIsPath(kind) && !IsUrl(g.units_image_URL))
    db.PutPath("units_image_URL", g.units_image_URL);
  else
    db.PutString("units_image_URL", g.units_image_URL);
  db.PutBool("bevel", g.bevel);
  db.PutInt("left", v.left);
  db.PutInt("top", v.top);
  db.PutInt("height", v.height);
  db.PutInt("width", v.width);
  db.PutColour("colour", int(g.colour));
  db.PutColour("colour_Inner", int(g.colour_Inner));
  db.PutString("caption", g.caption);
  db.PutString("Font_Name", g.font.name);
  db.PutInt("Font_Size", g.font.size);
  db.PutColour("Font_Colour", int(g.font.colour));
  db.PutString("Font_Style", g.StyleLetters());

  // Block B
  if (HasBlockB(kind)) {
    if (Gadget::IsButton(kind)) db.PutPath("GlyphFile", g.GlyphFile);
    if (kind == gkPinger) db.PutInt("Ping_Rate", g.Ping_Rate);
    if (g.effect) g.effect->LoadSave(db, true, false, "EffectType");
    if (Gadget::HasRanges(kind)) WriteGadgetRanges(g, db);
    if (Gadget::HasSectors(kind)) {
      db.PutBool("SectorShow", g.SectorShow);
      if (Gadget::IsRoundMeter(kind)) {
        db.PutInt("SectorOffset", g.SectorOffset);
        db.PutInt("SectorWidth", g.SectorWidth);
        db.PutInt("NeedleShape", g.NeedleShape);
        db.PutColour("NeedleColour", int(g.NeedleColour));
      }
    }
    db.PutBool("Spoofing", g.Spoofing);
    if (g.Spoofing) {
      db.PutBool("SpoofingJitter", g.SpoofingJitter);
      db.PutInt("SpoofValue", g.SpoofValue);
    }
    if (kind == gkGraph) {
      db.PutInt("Zoom", g.Zoom);
      db.PutInt("NumPorts", g.NumPorts);
    }
    db.PutPath("ParserFile", g.ParserFile);
    if (Gadget::HasSectors(kind)) {
      db.PutInt("SecM", g.SecM);
      db.PutInt("SecH", g.SecH);
      db.PutColour("CSecL", int(g.CSecL));
      db.PutColour("CSecM", int(g.CSecM));
      db.PutColour("CSecH", int(g.CSecH));
    }
    if (Gadget::IsInput(kind)) db.PutBool("SysLog", g.SysLog);
    if (Gadget::HasSectors(kind)) {
      db.PutInt("AlarmSec", g.AlarmSec);
      db.PutInt("AlarmSec2", g.AlarmSec2);
    }
    db.PutInt("box", g.port.node);
    db.PutInt("port", g.port.index);
    db.PutInt("ptype", g.port.type);
  }

  // Block C
  if (kind == gkGraph) {
    db.PutInt("FillChannelNo", g.FillChannelNo);
    db.PutInt("interval", g.interval);
    db.PutString("LogFile", g.LogFile);
    db.PutInt("LogCycle", g.LogCycle);
    for (int i = 0; i < 8; ++i)
      db.PutColour("ChanColour" + std::to_string(i + 1), int(g.ChanColour[i]));
  }
  if (Gadget::IsRefreshable(kind)) db.PutInt("refresh", g.refresh);
  if (kind == gkWebCam) db.PutInt("VideoIndex", g.VideoIndex);
  db.PutString("rem", g.rem);
  db.PutInt("ClickScreen", g.ClickScreen);
}

void ReadGadgetSection(Gadget& g, Db& db) {
  const int kind = g.kind;
  GadgetView& v = g.view;

  g.bevel = db.GetBool("bevel", false);
  v.left = std::clamp(db.GetInt("left", 50), 0, kMaxPixels);
  v.top = std::clamp(db.GetInt("top", 50), 0, kMaxPixels);
  v.height = std::clamp(db.GetInt("height", v.height), kMinSize, kMaxPixels);
  v.width = std::clamp(db.GetInt("width", v.width), kMinSize, kMaxPixels);
  // Not only when it is next redrawn on show: one on another page is saved
  // as it was read.
  g.KeepMinimumSize();

  g.colour = uint32_t(db.GetColour("colour", int(g.colour)));
  g.colour_Inner = uint32_t(db.GetColour("colour_Inner", int(g.colour_Inner)));
  g.caption = db.GetString("caption");
  g.font.name = db.GetStringDefault("Font_Name", g.font.name);
  g.font.size = std::max(1, db.GetInt("Font_Size", g.font.size));
  g.font.colour = uint32_t(db.GetColour("Font_Colour", int(g.font.colour)));
  g.SetStyleLetters(db.GetString("Font_Style"));

  if (HasBlockB(kind)) {
    if (Gadget::IsButton(kind)) g.GlyphFile = db.GetString("GlyphFile");
    if (kind == gkPinger) g.Ping_Rate = db.GetInt("Ping_Rate", 5);
    if (g.effect) g.effect->LoadSave(db, true, true, "EffectType");
    if (Gadget::HasRanges(kind)) ReadGadgetRanges(g, db);
    if (Gadget::HasSectors(kind)) {
      g.SectorShow = db.GetBool("SectorShow", true);
      if (Gadget::IsRoundMeter(kind)) {
        g.SectorOffset = db.GetInt("SectorOffset", 0);
        g.SectorWidth = db.GetInt("SectorWidth", 0);
        g.NeedleShape = std::clamp(db.GetInt("NeedleShape", 7), 1, 7);
        g.NeedleColour = uint32_t(db.GetColour("NeedleColour", int(clLime)));
      }
    }
    g.Spoofing = db.GetBool("Spoofing", false);
    if (g.Spoofing) {
      g.SpoofingJitter = db.GetBool("SpoofingJitter", false);
      const int32_t lo = std::min(g.range.raw_min, g.range.raw_max);
      const int32_t hi = std::max(g.range.raw_min, g.range.raw_max);
      g.SpoofValue = std::clamp(db.GetInt("SpoofValue", g.range.raw_min), lo, hi);
    }
    if (kind == gkGraph) {
      g.Zoom = uint16_t(std::clamp(db.GetInt("Zoom", 100), 10, 0xFFFF));
      g.NumPorts = uint8_t(std::clamp(db.GetInt("NumPorts", 1), 1, 8));
    }
    g.ParserFile = db.GetString("ParserFile");
    if (Gadget::HasSectors(kind)) {
      g.SecM = db.GetInt("SecM", 333);
      g.SecH = db.GetInt("SecH", 666);
      g.CSecL = uint32_t(db.GetColour("CSecL", int(kind == gkLED ? g.colour_Inner : g.colour)));
      g.CSecM = uint32_t(db.GetColour("CSecM", int(g.colour)));
      g.CSecH = uint32_t(db.GetColour("CSecH", int(g.colour)));
    }
    if (Gadget::IsInput(kind)) g.SysLog = db.GetBool("SysLog", false);
    if (Gadget::HasSectors(kind)) {
      g.AlarmSec = int8_t(std::clamp(db.GetInt("AlarmSec", -1), -1, 2));
      g.AlarmSec2 = int8_t(std::clamp(db.GetInt("AlarmSec2", -1), -1, 2));
    }
    g.port.node = ToAddress16(db.GetInt("box", 1));
    g.port.index = ToAddress16(db.GetInt("port", 0));
    g.port.type = ToPortType(db.GetInt("ptype", g.port.type));
  }

  if (kind == gkGraph) {
    g.FillChannelNo = uint8_t(std::clamp(db.GetInt("FillChannelNo", 0), 0, 8));
    g.interval = std::max(1, db.GetInt("interval", 300));
    g.LogFile = db.GetString("LogFile");
    const int cycle = db.GetInt("LogCycle", 2);
    g.LogCycle = uint8_t(cycle >= 0 && cycle <= 3 ? cycle : 2);
    static const uint32_t kChannelDefaults[8] = {clRed,  clYellow, clBlue,  clBlack,
                                                 clLime, clAqua,   clGreen, clGray};
    for (int i = 0; i < 8; ++i)
      g.ChanColour[i] =
          uint32_t(db.GetColour("ChanColour" + std::to_string(i + 1), int(kChannelDefaults[i])));
  }
  if (Gadget::IsRefreshable(kind)) g.refresh = std::max(0, db.GetInt("refresh", 60));
  if (kind == gkWebCam) g.VideoIndex = std::max(0, db.GetInt("VideoIndex", 0));
  g.rem = db.GetString("rem");
  const int click = db.GetInt("ClickScreen", 0);
  g.ClickScreen = click >= 0 && click <= 100 ? click : 0;

  g.DoAction(gaApply);
  StorePortName(g.port, g.caption, false);
}

// ---- the whole list ----

void SaveGadgets(Db& db) {
  int number = 0;
  for (int page = 1; page <= 100; ++page)
    for (int pass = 0; pass < 3; ++pass)
      for (const Gadget* g = GadgetList; g; g = g->next) {
        if (g->page != page || g->Has(gsDeleted) || SavePass(g->kind) != pass) continue;
        WriteGadgetSection(*g, db, number++);
      }
}

void LoadGadgets(Db& db) {
  GadgetDrag = gdNone;
  DragGadget = nullptr;
  // A list that still holds instruments is emptied, not dropped.
  DeleteAllGadgets();
  for (int n = 0; n < MAX_GADGET_SECTIONS; ++n) {
    if (!db.SelectSectionN("Ins", n)) break;
    const std::string type = db.GetString("type");
    const int page = db.GetInt("vscreen", 1);
    const std::string units = db.GetString("units_image_URL");
    const int kind = FindKindByName(type);
    if (kind < 0) continue;
    Gadget* g = NewGadget(kind, page, units);
    if (!g) continue;
    ReadGadgetSection(*g, db);
  }
}

// ---- scaling presets ----

bool SaveScalePreset(const Gadget& gadget, const std::string& path) {
  Db db(path, false);
  if (db.OpenFailed()) return false;
  WriteGadgetRanges(gadget, db);
  db.Flush(true);
  return db.WriteOk();
}

bool LoadScalePreset(Gadget& gadget, const std::string& path) {
  Db db(path, true);
  if (db.OpenFailed()) return false;
  ReadGadgetRanges(gadget, db);
  return true;
}
