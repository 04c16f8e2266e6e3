// The instrument sections of the QEL file: key order and conditions, the
// defaults of missing keys, hostile values, the save order, the loader's
// skips, and the scaling presets.
#include <algorithm>
#include <map>
#include <sstream>

#include "pages/gadget_fixture.h"
#include "pages/instruments/gadgetfile.h"
#include "base/files/db.h"

namespace {

// The Db opens the file under this backslash path, while the fixture's home reads and writes it as
// "configs/gadgets.qel". Both spellings must keep naming one file, or SaveAll and LoadText would
// work on different ones.
const char* const kFile = "configs\\gadgets.qel";

// Tests go through the file in one of two directions: build instruments, then look at the bytes
// SaveAll returns, or hand LoadText a section and look at the global GadgetList. Round trips chain
// the two. The instruments live in that global list and not in the fixture object, so a test that
// saves several times empties the list in between.
class GadgetFileTest : public GadgetTest {
 protected:
  // Writes every instrument as SaveGadgets does and gives the file's bytes.
  std::string SaveAll() {
    {
      // The inner block ends the Db's life before the file is read back, so the returned bytes are
      // those of a closed file. WriteOk is asked after the flush, when the writes have been
      // attempted.
      Db db(kFile, Direction::Save);
      SaveGadgets(db);
      db.Flush(true);
      EXPECT_TRUE(db.WriteOk());
    }
    return home.read("configs/gadgets.qel");
  }
  // Loading replaces the whole list, so a Gadget pointer taken before this call must not be used
  // after it. Tests fetch GadgetList or List() afresh each time.
  void LoadText(const std::string& text) {
    home.write("configs/gadgets.qel", text);
    Db db(kFile, Direction::Load);
    LoadGadgets(db);
  }
  // Follows the next links from the head, so an index here is the position in the list and not the
  // section number: a section the loader skips leaves no gap. The pointers are borrowed and last
  // until the next load or DeleteAllGadgets.
  static std::vector<Gadget*> List() {
    std::vector<Gadget*> out;
    for (Gadget* g = GadgetList; g; g = g->next) out.push_back(g);
    return out;
  }
};

// Splits at CRLF only; a lone line feed stays inside its line. Text ending in CRLF yields no extra
// empty line, because start then equals the size. Without a final CRLF the rest is still taken:
// "a\r\nb" gives "a", moves start to 3, gives "b", and start = 6 ends the loop.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return out;
}

// The keys of one section, in file order.
std::vector<std::string> KeysOf(const std::string& text, const std::string& section) {
  std::vector<std::string> keys;
  bool in = false;
  for (const std::string& l : Lines(text)) {
    // Any header line switches the flag, on for the wanted section and off for every other, so
    // keys of the following section are not collected.
    if (!l.empty() && l[0] == '[') {
      in = l == "[" + section + "]";
      continue;
    }
    // A line without "=" is kept whole, since find gives npos and substr then runs to the end.
    // Repeated keys are kept as well, which matters because box, port and ptype can occur twice in
    // one section.
    if (in) keys.push_back(l.substr(0, l.find('=')));
  }
  return keys;
}

// Gives the first match in the section, so for an instrument with an Output effect "box" would be
// the effect's and not the instrument's own. An absent key gives "<missing>", which keeps it apart
// from a key with an empty value.
std::string ValueOf(const std::string& text, const std::string& section, const std::string& key) {
  bool in = false;
  for (const std::string& l : Lines(text)) {
    if (!l.empty() && l[0] == '[') {
      in = l == "[" + section + "]";
      continue;
    }
    // The "=" is part of the comparison, so asking for raw_max does not match a line that starts
    // with raw_max2.
    if (in && l.compare(0, key.size() + 1, key + "=") == 0) return l.substr(key.size() + 1);
  }
  return "<missing>";
}

// Splits on runs of white space and ignores it at the ends, so the key fragments below can be
// joined freely.
std::vector<std::string> Split(const std::string& words) {
  std::vector<std::string> out;
  std::istringstream in(words);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Each fragment that is followed by another ends in a space, or the last key of one and the first
// of the next would merge into one word. They are std::string because two plain literals cannot be
// joined with +.
const std::string kBlockA =
    "type vscreen units_image_URL bevel left top height width colour colour_Inner caption "
    "Font_Name Font_Size Font_Colour Font_Style ";
const std::string kRanges = "raw_max raw_min scale_max scale_min Precision Volts ";
const std::string kSectors = "SecM SecH CSecL CSecM CSecH ";
const std::string kTail = "rem ClickScreen";

// Whole key lists are compared, so a missing, extra or misplaced key fails. Each instrument is
// fresh from NewGadget with spoofing off and no effect chosen, which is why SpoofingJitter,
// SpoofValue and the effect's own keys do not appear. A changed creation default that switches a
// condition on would change these lists.
TEST_F(GadgetFileTest, KeysInOrderAndByCondition) {
  struct Row {
    int kind;
    std::string keys;
  };
  const Row rows[] = {
      {gkMeter270, kBlockA + "EffectType " + kRanges +
                       "SectorShow SectorOffset SectorWidth NeedleShape NeedleColour Spoofing ParserFile " + kSectors +
                       "AlarmSec AlarmSec2 box port ptype " + kTail},
      {gkHBar, kBlockA + "EffectType " + kRanges + "SectorShow Spoofing ParserFile " + kSectors +
                   "AlarmSec AlarmSec2 box port ptype " + kTail},
      {gkGraph, kBlockA + "EffectType " + kRanges + "SectorShow Spoofing Zoom NumPorts ParserFile " + kSectors +
                    "AlarmSec AlarmSec2 box port ptype FillChannelNo interval LogFile LogCycle "
                    "ChanColour1 ChanColour2 ChanColour3 ChanColour4 ChanColour5 ChanColour6 "
                    "ChanColour7 ChanColour8 " +
                    kTail},
      {gkGraphOpPoint, kBlockA + kRanges +
                           "raw_max2 raw_min2 scale_max2 scale_min2 Spoofing ParserFile box port ptype "
                           "refresh " +
                           kTail},
      {gkDGraphic, kBlockA + "EffectType " + kRanges + "SectorShow Spoofing ParserFile " + kSectors +
                       "AlarmSec AlarmSec2 box port ptype refresh " + kTail},
      {gkSGraphic, kBlockA + "refresh " + kTail},
      {gkWGraphic, kBlockA + "refresh " + kTail},
      {gkWebCam, kBlockA + "VideoIndex " + kTail},
      {gkPinger, kBlockA + "Ping_Rate EffectType Spoofing ParserFile box port ptype " + kTail},
      {gkBitButton, kBlockA + "GlyphFile Spoofing ParserFile SysLog box port ptype " + kTail},
      {gkToggleSwitch, kBlockA + "Spoofing ParserFile SysLog box port ptype " + kTail},
      {gkDial, kBlockA + kRanges + "Spoofing ParserFile SysLog box port ptype " + kTail},
      {gkDropMenu, kBlockA + kRanges + "Spoofing ParserFile SysLog box port ptype " + kTail},
  };
  for (const Row& r : rows) {
    // The list is emptied for each row so that the one new instrument is always saved as Ins0.
    DeleteAllGadgets();
    NewGadget(r.kind, 1, "");
    const std::string text = SaveAll();
    EXPECT_EQ(KeysOf(text, "Ins0"), Split(r.keys)) << KindName(r.kind);
  }
}

// Pins the exact bytes of one section. The keys box, port and ptype occur twice: first for the
// effect's output (7, 2, 3), later for the instrument's own port (4, 9, 0). Only their place in
// the section tells them apart, so moving the effect block or the port block changes what a load
// gives.
TEST_F(GadgetFileTest, GoldenSectionOfAMeterWithAnOutputAlarm) {
  Gadget* g = NewGadget(gkMeter270, 3, "bar");
  g->view.left = 400;
  g->view.top = 300;
  g->view.width = 160;
  g->view.height = 170;
  g->caption = "Low;Mid;High";
  g->font.bold = true;
  g->flash = true;
  g->range = ScaleRange{10, 4000, -1.5, 2.25};
  g->Spoofing = true;
  g->SpoofValue = 77;
  g->AlarmSec = 2;
  // This address and the effect's differ in node, index and type, so a loader that swapped the two
  // or read the first one twice would fail the checks below.
  g->port = PortAddress{4, 9, ANALOGUE_IN};
  g->effect->type = kEffectOutput;
  g->effect->point = PortAddress{7, 2, DIGITAL_OUT};
  g->effect->on_value = 1;
  g->effect->inc = 1;
  g->rem = "boiler feed";
  g->ClickScreen = 12;
  const std::string text = SaveAll();
  const std::string expected =
      "[Ins0]\r\n"
      "type=Meter270\r\nvscreen=3\r\nunits_image_URL=bar\r\nbevel=1\r\n"
      "left=400\r\ntop=300\r\nheight=170\r\nwidth=160\r\n"
      "colour=S\r\ncolour_Inner=g\r\ncaption=Low;Mid;High\r\n"
      "Font_Name=MS Sans Serif\r\nFont_Size=8\r\nFont_Colour=b\r\nFont_Style=BF\r\n"
      "EffectType=1\r\nbox=7\r\nport=2\r\nptype=3\r\non_value=1\r\nvtype=inc\r\n"
      "off_value=0\r\noff_enabled=0\r\n"
      "raw_max=4000\r\nraw_min=10\r\nscale_max=2.25\r\nscale_min=-1.5\r\nPrecision=5\r\nVolts=0\r\n"
      "SectorShow=1\r\nSectorOffset=0\r\nSectorWidth=0\r\nNeedleShape=7\r\nNeedleColour=L\r\n"
      "Spoofing=1\r\nSpoofingJitter=0\r\nSpoofValue=77\r\nParserFile=\r\n"
      "SecM=333\r\nSecH=666\r\nCSecL=A\r\nCSecM=L\r\nCSecH=B\r\n"
      "AlarmSec=2\r\nAlarmSec2=-1\r\nbox=4\r\nport=9\r\nptype=0\r\n"
      "rem=boiler feed\r\nClickScreen=12\r\n";
  EXPECT_EQ(text, expected);

  // Both ports come back: the effect's and the instrument's.
  LoadText(text);
  ASSERT_EQ(GadgetCount(), 1);
  Gadget* r = GadgetList;
  EXPECT_EQ(r->effect->type, kEffectOutput);
  EXPECT_EQ(r->effect->point.node, 7);
  EXPECT_EQ(r->effect->point.index, 2);
  EXPECT_EQ(r->effect->point.type, DIGITAL_OUT);
  EXPECT_EQ(r->effect->inc, 1);
  EXPECT_EQ(r->port.node, 4);
  EXPECT_EQ(r->port.index, 9);
  EXPECT_EQ(r->port.type, ANALOGUE_IN);
  EXPECT_EQ(r->page, 3);
  EXPECT_EQ(r->view.left, 400);
  EXPECT_EQ(r->SpoofValue, 77);
  EXPECT_TRUE(r->font.bold);
  EXPECT_TRUE(r->flash);
  // Saving the loaded instrument again also covers the keys that have no check of their own above.
  EXPECT_EQ(SaveAll(), expected);
}

// Every kind with settings away from its defaults: a write, a read and a
// write again give the same bytes.
TEST_F(GadgetFileTest, EveryKindRoundTripsByteForByte) {
  for (int k = 0; k < kGadgetKinds; ++k) {
    DeleteAllGadgets();
    std::string units = "units " + std::to_string(k);
    // The text must suit the kind: a web page takes an address, whose case and slashes have to
    // survive, while pictures, buttons and the drop menu take a file path.
    if (k == gkWGraphic) units = "http://Example.com/Plant/Page.html";
    if (Gadget::IsPicture(k) || Gadget::IsButton(k) || k == gkDropMenu) units = "media\\pics\\item.jpg";
    Gadget* g = NewGadget(k, 5 + k, units);
    g->view.left = 11 + k;
    g->view.top = 22 + k;
    g->view.width = 300;
    g->view.height = 200;
    g->caption = "A & B;<mid>;\"high\"";
    g->rem = "remark " + std::to_string(k);
    g->colour = 0x123456;
    g->colour_Inner = 0x654321;
    g->font.name = "DejaVu Sans";
    g->font.size = 12;
    g->font.colour = 0x0000FF;
    g->font.italic = true;
    g->centred = true;
    g->alternatePorts = true;
    g->bevel = !g->bevel;
    g->GlyphFile = "media\\glyphs\\on.bmp";
    g->Ping_Rate = 9;
    if (Gadget::HasRanges(k)) g->range = ScaleRange{5, 900, 1.5, 99.25};
    g->range2 = ScaleRange{1, 50, 0.5, 7.0};
    g->Precision = 3;
    g->Volts = true;
    g->SectorShow = false;
    g->SectorOffset = 4;
    g->SectorWidth = 6;
    g->NeedleShape = 3;
    g->NeedleColour = 0x00AA00;
    g->Spoofing = true;
    g->SpoofingJitter = true;
    // The loader clamps the spoof value to the raw range, here 5 to 900, so 100 comes back
    // unchanged. A value outside the range would break the byte comparison.
    g->SpoofValue = Gadget::HasRanges(k) ? 100 : 0;
    g->Zoom = 150;
    g->NumPorts = 4;
    if (Gadget::CanHaveScript(k)) g->ParserFile = "scripts\\scale.qsa";
    g->SecM = 200;
    g->SecH = 800;
    g->CSecL = 0x010203;
    g->CSecM = 0x040506;
    g->CSecH = 0x070809;
    g->SysLog = true;
    g->AlarmSec = 0;
    g->AlarmSec2 = 2;
    g->port = PortAddress{2, 6, ANALOGUE_OUT};
    g->FillChannelNo = 3;
    g->interval = 600;
    g->LogFile = "boiler";
    g->LogCycle = 1;
    g->ChanColour[7] = 0x111111;
    g->refresh = 30;
    g->VideoIndex = 1;
    g->ClickScreen = 9;
    // Not every kind has an effect object, so the pointer is tested before use.
    if (g->effect) {
      g->effect->type = kEffectAlarm;
      g->effect->alarm_text = "too hot";
      g->effect->sound_file = "media\\sounds\\alarm.wav";
    }
    // Applying first settles whatever gaApply normalises, such as the log file's name, so the
    // first save already holds the final form. From LoadText onwards g points to a replaced
    // instrument and is not used again.
    g->DoAction(gaApply);
    const std::string first = SaveAll();
    LoadText(first);
    ASSERT_EQ(GadgetCount(), 1) << KindName(k);
    EXPECT_EQ(SaveAll(), first) << KindName(k);
    if (k == gkWGraphic) {  // a web address keeps its case and slashes
      EXPECT_EQ(ValueOf(first, "Ins0", "units_image_URL"), "http://Example.com/Plant/Page.html");
    }
  }
}

// These are the loader's defaults, which are not those of a new instrument: the fresh meter in the
// golden section writes bevel=1 and Volts=0 without either being set, while a section lacking the
// keys loads with bevel off and Volts on. Making the two sets agree would change how files with
// missing keys are read.
TEST_F(GadgetFileTest, MissingKeysTakeTheirDefaults) {
  LoadText(
      "[Ins0]\r\ntype=Meter270\r\n"
      "[Ins1]\r\ntype=LED\r\ncolour=R\r\ncolour_Inner=A\r\n"
      "[Ins2]\r\ntype=Graph\r\n"
      "[Ins3]\r\ntype=DGraphic\r\n");
  const std::vector<Gadget*> l = List();
  // An ASSERT and not an EXPECT, because the indexing below would run past the vector if a section
  // had been skipped.
  ASSERT_EQ(l.size(), 4u);
  Gadget* m = l[0];
  EXPECT_EQ(m->page, 1);
  EXPECT_EQ(m->view.left, 50);
  EXPECT_EQ(m->view.top, 50);
  EXPECT_EQ(m->view.width, KindInfo(gkMeter270).startWidth);  // the size after creation
  EXPECT_EQ(m->view.height, KindInfo(gkMeter270).startHeight);
  EXPECT_FALSE(m->bevel);
  EXPECT_EQ(m->port.node, 1);  // "box" defaults to 1
  EXPECT_EQ(m->port.index, 0);
  EXPECT_EQ(m->port.type, ANALOGUE_IN);
  EXPECT_EQ(m->range.raw_min, 0);
  EXPECT_EQ(m->range.raw_max, 0xFFFF);
  EXPECT_EQ(m->range.scale_min, 0.0);
  EXPECT_EQ(m->range.scale_max, 5.0);
  EXPECT_EQ(m->Precision, 5);
  EXPECT_TRUE(m->Volts);
  EXPECT_TRUE(m->SectorShow);
  EXPECT_EQ(m->NeedleShape, 7);
  EXPECT_EQ(m->NeedleColour, clLime);
  EXPECT_EQ(m->SecM, 333);
  EXPECT_EQ(m->SecH, 666);
  EXPECT_EQ(m->CSecL, m->colour);
  EXPECT_EQ(m->CSecH, m->colour);
  EXPECT_EQ(m->AlarmSec, -1);
  EXPECT_EQ(m->effect->type, kEffectNone);
  EXPECT_EQ(m->font.name, "MS Sans Serif");
  EXPECT_EQ(m->font.size, 8);
  EXPECT_EQ(m->ClickScreen, 0);
  // An LED's low sector takes the inner colour.
  EXPECT_EQ(l[1]->CSecL, 0x00FFFFu);
  EXPECT_EQ(l[1]->CSecM, 0xFF0000u);
  Gadget* gr = l[2];
  EXPECT_EQ(gr->Zoom, 100);
  EXPECT_EQ(gr->NumPorts, 1);
  EXPECT_EQ(gr->FillChannelNo, 0);
  EXPECT_EQ(gr->interval, 300);
  EXPECT_EQ(gr->LogCycle, 2);
  const uint32_t channels[8] = {0x0000FF, 0x00FFFF, 0xFF0000, 0, 0x00FF00, 0xFFFF00, 0x008000, 0x808080};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(gr->ChanColour[i], channels[i]) << i;
  EXPECT_EQ(l[3]->refresh, 60);
}

// Most numbers move to the nearest limit: Precision 12 becomes 9 and -4 becomes 0, NeedleShape 0
// becomes 1 and 99 becomes 7, Zoom 3 becomes 10, NumPorts 200 becomes 8. ClickScreen differs: both
// 101 and -2 become 0, so a bad page number means no page and not page 100.
TEST_F(GadgetFileTest, HostileValuesAreClamped) {
  LoadText(
      "[Ins0]\r\ntype=Meter270\r\nleft=-20\r\ntop=-5\r\nheight=3\r\nwidth=4\r\nFont_Size=-3\r\n"
      "Precision=12\r\nNeedleShape=0\r\nAlarmSec=7\r\nAlarmSec2=-9\r\nbox=-1\r\nport=70000\r\n"
      "ClickScreen=101\r\n"
      "[Ins1]\r\ntype=Graph\r\nleft=99999999\r\nFont_Size=0\r\nPrecision=-4\r\nZoom=3\r\n"
      "NumPorts=0\r\nFillChannelNo=9\r\ninterval=-5\r\nLogCycle=7\r\nClickScreen=-2\r\n"
      "[Ins2]\r\ntype=Graph\r\nZoom=70000\r\nNumPorts=200\r\nFillChannelNo=-1\r\n"
      "[Ins3]\r\ntype=Meter180\r\nNeedleShape=99\r\nscale_max=nan\r\nscale_min=inf\r\n");
  const std::vector<Gadget*> l = List();
  ASSERT_EQ(l.size(), 4u);
  EXPECT_EQ(l[0]->view.left, 0);
  EXPECT_EQ(l[0]->view.top, 0);
  // Only a lower bound is checked here; the meter's own minimum of 150 is pinned in
  // KindMinimumHoldsOnLoadAndSaveOffThePageOnShow.
  EXPECT_GE(l[0]->view.height, 10);
  EXPECT_GE(l[0]->view.width, 10);
  EXPECT_EQ(l[0]->font.size, 1);
  EXPECT_EQ(l[0]->Precision, 9);
  EXPECT_EQ(l[0]->NeedleShape, 1);
  EXPECT_EQ(l[0]->AlarmSec, 2);
  EXPECT_EQ(l[0]->AlarmSec2, -1);
  // Cut to 16 bits, 70000 would turn into 4464, a plausible port number. The address has to stay
  // recognisably invalid instead.
  EXPECT_FALSE(PortValid(l[0]->port));  // never wraps onto a real node or port
  EXPECT_EQ(l[0]->ClickScreen, 0);
  EXPECT_EQ(l[1]->view.left, 32767);
  EXPECT_EQ(l[1]->font.size, 1);
  EXPECT_EQ(l[1]->Precision, 0);
  EXPECT_EQ(l[1]->Zoom, 10);
  EXPECT_EQ(l[1]->NumPorts, 1);
  EXPECT_EQ(l[1]->FillChannelNo, 8);
  EXPECT_EQ(l[1]->interval, 1);
  EXPECT_EQ(l[1]->LogCycle, 2);
  EXPECT_EQ(l[1]->ClickScreen, 0);
  EXPECT_EQ(l[2]->Zoom, 0xFFFF);
  EXPECT_EQ(l[2]->NumPorts, 8);
  EXPECT_EQ(l[2]->FillChannelNo, 0);
  EXPECT_EQ(l[3]->NeedleShape, 7);
  EXPECT_EQ(l[3]->range.scale_min, 0.0);  // not numbers: the defaults
  EXPECT_EQ(l[3]->range.scale_max, 5.0);
}

TEST_F(GadgetFileTest, SizeAndPositionNormalisedAsGiven) {
  LoadText("[Ins0]\r\ntype=Label\r\nleft=-20\r\ntop=7\r\nheight=3\r\nwidth=4\r\n");
  ASSERT_EQ(GadgetCount(), 1);
  // Good only until the second LoadText, which is why the last checks go through GadgetList again.
  Gadget* g = GadgetList;
  EXPECT_EQ(g->view.left, 0);
  EXPECT_EQ(g->view.top, 7);
  CurrentPage = 2;  // not on show: no redraw clamps it
  LoadText("[Ins0]\r\ntype=Label\r\nvscreen=3\r\nheight=3\r\nwidth=4\r\n");
  // The label's own minimum, on show or not.
  EXPECT_EQ(GadgetList->view.height, 20);
  EXPECT_EQ(GadgetList->view.width, 20);
}

// All the instruments sit on page 2 while page 1 is on show, so the sizes must be right without
// any redraw. The sides are treated separately: 400 by 40 for a VBar becomes 400 by 100, and a
// Meter180 of 200 by 300 is left alone. The saved text must carry the raised sizes as well.
TEST_F(GadgetFileTest, KindMinimumHoldsOnLoadAndSaveOffThePageOnShow) {
  CurrentPage = 1;
  LoadText(
      "[Ins0]\r\ntype=Meter270\r\nvscreen=2\r\nheight=3\r\nwidth=4\r\n"
      "[Ins1]\r\ntype=VBar\r\nvscreen=2\r\nheight=40\r\nwidth=400\r\n"
      "[Ins2]\r\ntype=Meter180\r\nvscreen=2\r\nheight=300\r\nwidth=200\r\n");
  const std::vector<Gadget*> l = List();
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0]->view.width, 150);
  EXPECT_EQ(l[0]->view.height, 150);
  EXPECT_EQ(l[1]->view.width, 400);  // only the side below the minimum grows
  EXPECT_EQ(l[1]->view.height, 100);
  EXPECT_EQ(l[2]->view.width, 200);
  EXPECT_EQ(l[2]->view.height, 300);
  const std::string saved = SaveAll();
  EXPECT_EQ(ValueOf(saved, "Ins0", "height"), "150");
  EXPECT_EQ(ValueOf(saved, "Ins0", "width"), "150");
  EXPECT_EQ(ValueOf(saved, "Ins1", "height"), "100");
  // A copy made onto a page not on show (a clone, another face, a copied
  // page) takes its own kind's minimum too.
  Gadget* led = NewGadget(gkLED, 2, "");
  led->view.width = led->view.height = 15;
  Gadget* meter = NewGadget(gkMeter120, 3, "");
  // The destination comes first and the source second. The LED's sides of 15 are below the meter's
  // minimum of 150, so a copy that took the size over as it stands would leave the meter too
  // small.
  Gadget::CopyFrom(*meter, *led, 3);
  EXPECT_EQ(meter->view.width, 150);
  EXPECT_EQ(meter->view.height, 150);
}

// A reversed pair is swapped (raw 100 to 10 becomes 10 to 100), while a pair with equal ends,
// which has no width to scale over, falls back to the default for that pair only. Raw and scaled
// ends are handled independently, and negative ends are kept, as the last row shows.
TEST_F(GadgetFileTest, RangesNormalised) {
  struct Row {
    const char* keys;
    int32_t rawMin, rawMax;
    double scaleMin, scaleMax;
  };
  const Row rows[] = {
      {"raw_max=10\r\nraw_min=100\r\n", 10, 100, 0.0, 5.0},
      {"raw_max=7\r\nraw_min=7\r\n", 0, 0xFFFF, 0.0, 5.0},
      {"scale_max=2\r\nscale_min=2\r\n", 0, 0xFFFF, 0.0, 5.0},
      {"scale_max=1\r\nscale_min=3.5\r\n", 0, 0xFFFF, 1.0, 3.5},
      {"raw_max=4095\r\nraw_min=-20\r\nscale_max=100\r\nscale_min=-40\r\n", -20, 4095, -40.0, 100.0},
  };
  for (const Row& r : rows) {
    LoadText(std::string("[Ins0]\r\ntype=HBar\r\n") + r.keys);
    ASSERT_EQ(GadgetCount(), 1);
    const ScaleRange& s = GadgetList->range;
    EXPECT_EQ(s.raw_min, r.rawMin) << r.keys;
    EXPECT_EQ(s.raw_max, r.rawMax) << r.keys;
    EXPECT_EQ(s.scale_min, r.scaleMin) << r.keys;
    EXPECT_EQ(s.scale_max, r.scaleMax) << r.keys;
  }
}

// The value is clamped to the instrument's own raw range: 5000 becomes 1000, -5 becomes 100, and a
// missing key gives the raw minimum. With Spoofing=0 the jitter and value keys are ignored even
// when present, and saving leaves them out in the same case, so the two sides agree.
TEST_F(GadgetFileTest, SpoofValueClampedAndWrittenOnlyWhenSpoofing) {
  LoadText(
      "[Ins0]\r\ntype=HBar\r\nraw_max=1000\r\nraw_min=0\r\nSpoofing=1\r\nSpoofValue=5000\r\n"
      "[Ins1]\r\ntype=HBar\r\nraw_max=1000\r\nraw_min=100\r\nSpoofing=1\r\nSpoofValue=-5\r\n"
      "[Ins2]\r\ntype=HBar\r\nraw_max=1000\r\nraw_min=100\r\nSpoofing=1\r\n"
      "[Ins3]\r\ntype=HBar\r\nSpoofing=0\r\nSpoofingJitter=1\r\nSpoofValue=5\r\n");
  const std::vector<Gadget*> l = List();
  ASSERT_EQ(l.size(), 4u);
  EXPECT_EQ(l[0]->SpoofValue, 1000);
  EXPECT_EQ(l[1]->SpoofValue, 100);
  EXPECT_EQ(l[2]->SpoofValue, 100);  // default: the raw minimum
  EXPECT_FALSE(l[3]->Spoofing);
  EXPECT_FALSE(l[3]->SpoofingJitter);  // not read
  EXPECT_EQ(l[3]->SpoofValue, 0);
  DeleteAllGadgets();
  NewGadget(gkHBar, 1, "");
  const std::vector<std::string> keys = KeysOf(SaveAll(), "Ins0");
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "SpoofingJitter"), 0);
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "SpoofValue"), 0);
}

// B, C and F set bold, centred and flash wherever they stand, and the unknown x is passed over.
// Saving uses one fixed order, so "FCB" in a file comes back as "BCF".
TEST_F(GadgetFileTest, StyleLettersInAnyOrder) {
  for (const char* letters : {"BCF", "FCB", "CxFB"}) {
    LoadText(std::string("[Ins0]\r\ntype=Meter270\r\nFont_Style=") + letters + "\r\n");
    ASSERT_EQ(GadgetCount(), 1);
    Gadget* g = GadgetList;
    EXPECT_TRUE(g->font.bold) << letters;
    EXPECT_TRUE(g->centred) << letters;
    EXPECT_TRUE(g->flash) << letters;
    EXPECT_FALSE(g->font.italic) << letters;
    EXPECT_EQ(g->StyleLetters(), "BCF");
  }
}

// Page 1 is saved before page 2, and within a page pictures come first and labels last. Creation
// order does not decide: the instruments are made with page 2 and a label first, and HBar precedes
// LED although it was made after it. The first five names are page 1, the last three page 2.
TEST_F(GadgetFileTest, SaveOrderPicturesFirstLabelsLast) {
  NewGadget(gkLabel, 2, "");
  NewGadget(gkMeter180, 2, "");
  NewGadget(gkSGraphic, 2, "");
  NewGadget(gkLED, 1, "");
  NewGadget(gkHBar, 1, "");
  NewGadget(gkValueInd, 1, "");
  NewGadget(gkSGraphic, 1, "");
  NewGadget(gkTransLabel, 1, "");
  const std::string text = SaveAll();
  const char* expected[] = {"SGraphic", "HBar", "LED", "ValueInd", "TransLabel", "SGraphic", "Meter180", "Label"};
  for (int i = 0; i < 8; ++i) {
    const std::string s = "Ins" + std::to_string(i);
    EXPECT_EQ(ValueOf(text, s, "type"), expected[i]) << s;
  }
  // The loader keeps the saved order.
  LoadText(text);
  const std::vector<Gadget*> l = List();
  ASSERT_EQ(l.size(), 8u);
  for (int i = 0; i < 8; ++i) EXPECT_STREQ(KindName(l[i]->kind), expected[i]);
}

// A section with an unusable type or page is passed over and the search goes on, but the first
// missing number ends it. Sections must therefore be numbered without gaps, or the instruments
// after a gap are lost. Page 100 is still accepted, 101 is not.
TEST_F(GadgetFileTest, LoaderSkipsAndStops) {
  LoadText(
      "[Ins0]\r\ntype=HBar\r\n"
      "[Ins1]\r\ntype=meter270\r\n"             // letter case differs: skipped
      "[Ins2]\r\ntype=\r\nvscreen=4\r\n"        // no type: skipped
      "[Ins3]\r\ntype=VBar\r\nvscreen=101\r\n"  // no such page: skipped
      "[Ins4]\r\ntype=LED\r\nvscreen=100\r\n"
      "[Ins6]\r\ntype=Dial\r\n");  // after the missing Ins5: never looked for
  const std::vector<Gadget*> l = List();
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0]->kind, gkHBar);
  EXPECT_EQ(l[1]->kind, gkLED);
  EXPECT_EQ(l[1]->page, 100);
}

TEST_F(GadgetFileTest, LoadingReplacesTheInstrumentsThereAre) {
  // The reference is taken while the bar still exists. LoadText deletes that instrument, so a
  // plain pointer kept here could not be tested afterwards.
  const GadgetRef old(NewGadget(gkHBar, 1, ""));
  NewGadget(gkLED, 2, "");
  LoadText("[Ins0]\r\ntype=Dial\r\n");
  EXPECT_EQ(GadgetCount(), 1);
  // The new Dial may well sit at the old address: the id tells them apart.
  EXPECT_EQ(ValidateGadget(old), nullptr);
  EXPECT_EQ(GadgetList->kind, gkDial);
}

TEST_F(GadgetFileTest, GraphAndPingerSections) {
  Gadget* graph = NewGadget(gkGraph, 1, "");
  graph->caption = "";
  Gadget* pinger = NewGadget(gkPinger, 1, "host.example");
  (void)pinger;
  const std::string text = SaveAll();
  const std::vector<std::string> gk = KeysOf(text, "Ins0");
  // Fourteen is the four chart keys, the eight channel colours and the two closing keys. The
  // section must hold at least that many for this iterator to be valid.
  const std::vector<std::string> tail(gk.end() - 14, gk.end());
  EXPECT_EQ(tail, Split("FillChannelNo interval LogFile LogCycle ChanColour1 ChanColour2 ChanColour3 "
                        "ChanColour4 ChanColour5 ChanColour6 ChanColour7 ChanColour8 rem ClickScreen"));
  const std::vector<std::string> pk = KeysOf(text, "Ins1");
  EXPECT_EQ(std::count(pk.begin(), pk.end(), "Ping_Rate"), 1);
  // A pinger has no scaling, so the range keys must be absent altogether and not merely written
  // with defaults.
  EXPECT_EQ(std::count(pk.begin(), pk.end(), "raw_max"), 0);
}

// Loading a NumberEdit on a QEL variable passes its caption on as the variable's name, but only if
// the variable has none. With two captions for variable 40 the first section wins, and a name set
// beforehand on 41 stays. The names are kept apart from the instruments, so they outlast a load
// that replaces the list.
TEST_F(GadgetFileTest, CaptionNamesAnUnnamedPortOnly) {
  LoadText(
      "[Ins0]\r\ntype=NumberEdit\r\ncaption=Boiler\r\nbox=0\r\nport=40\r\nptype=6\r\n"
      "[Ins1]\r\ntype=NumberEdit\r\ncaption=Other\r\nbox=0\r\nport=40\r\nptype=6\r\n");
  EXPECT_EQ(QelVariableName(40), "Boiler");
  SetQelVariableName(41, "Kept");
  LoadText("[Ins0]\r\ntype=NumberEdit\r\ncaption=Boiler\r\nbox=0\r\nport=41\r\nptype=6\r\n");
  EXPECT_EQ(QelVariableName(41), "Kept");
}

// An unknown kind is dropped and not clamped to the highest one, which would give the instrument
// an effect nobody chose.
TEST_F(GadgetFileTest, EffectKindAboveTwelveReadsAsNone) {
  LoadText("[Ins0]\r\ntype=HBar\r\nEffectType=40\r\n");
  ASSERT_EQ(GadgetCount(), 1);
  EXPECT_EQ(GadgetList->effect->type, kEffectNone);
}

// A preset has no section header and uses the same range keys in the same order as an instrument
// section, followed by the second range for this kind. Numbers are written in their short form, so
// 8.0 appears as 8.
TEST_F(GadgetFileTest, ScalePresetsRoundTripWithTheDigitalRule) {
  Gadget* g = NewGadget(gkGraphOpPoint, 1, "");
  g->range = ScaleRange{3, 4000, -2.5, 12.75};
  g->range2 = ScaleRange{1, 99, 0.25, 8.0};
  g->Precision = 2;
  g->Volts = true;
  ASSERT_TRUE(SaveScalePreset(*g, "GadgetScales\\flow.gsc"));
  // The preset was saved under a mixed-case name with a backslash, yet it is found in lower case
  // with a forward slash, so the path is normalised on the way to the disk.
  const std::string text = home.read("gadgetscales/flow.gsc");
  EXPECT_EQ(text,
            "raw_max=4000\r\nraw_min=3\r\nscale_max=12.75\r\nscale_min=-2.5\r\nPrecision=2\r\nVolts=1\r\n"
            "raw_max2=99\r\nraw_min2=1\r\nscale_max2=8\r\nscale_min2=0.25\r\n");

  // A second, untouched instrument is loaded, so the values checked can only have come from the
  // file.
  Gadget* h = NewGadget(gkGraphOpPoint, 1, "");
  ASSERT_TRUE(LoadScalePreset(*h, "gadgetscales\\flow.gsc"));
  EXPECT_EQ(h->range.raw_max, 4000);
  EXPECT_EQ(h->range.scale_min, -2.5);
  EXPECT_EQ(h->range2.raw_max, 99);
  EXPECT_EQ(h->range2.scale_min, 0.25);
  EXPECT_EQ(h->Precision, 2);

  // A digital port takes one decimal and no volts, whatever the file says.
  Gadget* d = NewGadget(gkHBar, 1, "");
  // The port type has to be set before the load, because the preset holds no port and the rule
  // goes by the one the instrument already has. The file's Precision=2 and Volts=1 then end as 1
  // and off. The bar also loads a file that carries second-range keys.
  d->port.type = DIGITAL_IN;
  ASSERT_TRUE(LoadScalePreset(*d, "gadgetscales\\flow.gsc"));
  EXPECT_EQ(d->Precision, 1);
  EXPECT_FALSE(d->Volts);
  EXPECT_FALSE(LoadScalePreset(*d, "gadgetscales\\missing.gsc"));
}

}  // namespace
