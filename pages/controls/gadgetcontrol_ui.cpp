#include "pages/controls/gadgetcontrol_ui.h"

#include <QPoint>
#include <QPointer>
#include <QScrollArea>
#include <iterator>
#include <optional>
#include <unordered_map>

#include "pages/instruments/gadget.h"
#include "pages/controls/inputentry_ui.h"
#include "pages/controls/inputs_ui.h"
#include "pages/controls/inputswitch_ui.h"
#include "pages/controls/instrument_ui.h"
#include "pages/controls/meterlevel_ui.h"
#include "pages/controls/meterlinear_ui.h"
#include "pages/controls/meterround_ui.h"
#include "pages/controls/meters_ui.h"
#include "pages/controls/panels_ui.h"
#include "pages/charts/trend_ui.h"
#include "base/widgets/pointer_ui.h"

namespace {

// Each family's maker, in the order of GadgetFamily.
struct FamilyMaker {
  GadgetFamily family;
  ControlMaker make;
};
constexpr FamilyMaker kFamilyMakers[] = {
    {gfRoundMeter, MakeRoundMeterControl},
    {gfLinearMeter, MakeLinearMeterControl},
    {gfBar, MakeBarControl},
    {gfTank, MakeTankControl},
    {gfThermometer, MakeThermometerControl},
    {gfValueInd, MakeValueIndControl},
    {gfTrend, MakeTrendControl},
    {gfOpPoint, MakeOpPointControl},
    {gfLabel, MakeLabelControl},
    {gfLed, MakeLedControl},
    {gfPicture, MakePictureControl},
    {gfDial, MakeDialControl},
    {gfSlider, MakeSliderControl},
    {gfNumber, MakeNumberControl},
    {gfDropMenu, MakeDropMenuControl},
    {gfButton, MakeButtonControl},
    {gfRocker, MakeRockerControl},
    {gfToggle, MakeToggleControl},
    {gfWebPage, MakeWebPageControl},
    {gfWebCam, MakeWebCamControl},
    {gfPinger, MakePingerControl},
    {gfFlexMeter, MakeFlexMeterControl},
};
constexpr bool MakersInFamilyOrder() {
  for (int i = 0; i < kGadgetFamilies; ++i)
    if (kFamilyMakers[i].family != i) return false;
  return true;
}
static_assert(std::size(kFamilyMakers) == kGadgetFamilies, "a maker for every family");
static_assert(MakersInFamilyOrder(), "one maker a family, in the order of GadgetFamily");

QPointer<QWidget> g_pageArea;

// The control of an instrument that was never on show is made when it is
// first needed: a load makes the controls of the page on show, and those of
// another page when that page is shown. Until then the entry keeps what the
// control would have been told while hidden.
struct ControlEntry {
  QPointer<InstrumentWidget> widget;
  Gadget* toMake = nullptr;  // the instrument, while its control is still to be made
  QPointer<QWidget> parent;
  std::optional<bool> enabled;
};
std::unordered_map<const Gadget*, ControlEntry> g_controls;

InstrumentWidget* Made(ControlEntry& e) {
  if (!e.toMake) return e.widget.data();
  Gadget& g = *e.toMake;
  e.toMake = nullptr;
  if (!e.parent) return nullptr;
  InstrumentWidget* w = MakeGadgetControl(g, e.parent);
  w->hide();
  if (e.enabled) w->setEnabled(*e.enabled);
  e.widget = w;
  return w;
}

// What a notice does to a hidden control still to be made: nothing that
// needs the control but whether it is enabled. True when that was all.
bool KeptUnmade(ControlEntry& e, const Gadget& g, ControlNotice notice) {
  if (!e.toMake) return false;
  switch (notice) {
    case ncShow:
      if (g.view.visible) return false;
      e.enabled = g.view.enabled;
      return true;
    case ncRedraw: return !(g.kind == gkTransLabel && !g.view.transparent) && !g.Visible();
    case ncApply:
    case ncUpdate:
    case ncMoved: return false;
    default: return true;
  }
}

void Free(const Gadget* g) {
  auto it = g_controls.find(g);
  if (it == g_controls.end()) return;
  if (InstrumentWidget* w = it->second.widget.data()) {
    w->DetachGadget();
    w->hide();
    // Later: the control may be inside one of its own handlers.
    w->deleteLater();
  }
  g_controls.erase(it);
}

void ScrollIntoView(QWidget* w) {
  for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
    if (auto* area = qobject_cast<QScrollArea*>(p)) {
      area->ensureWidgetVisible(w, 10, 10);
      return;
    }
  }
}

void OnControl(Gadget& g, ControlNotice notice) {
  if (notice == ncCreate) {
    Free(&g);
    if (!g_pageArea) return;
    g_controls[&g] = ControlEntry{nullptr, &g, g_pageArea, std::nullopt};
    return;
  }
  if (notice == ncDestroy) {
    Free(&g);
    return;
  }
  // Most instruments lie on other pages: every tick updates them all, so
  // those not on show are passed over before the control is looked up.
  if ((notice == ncUpdate || notice == ncApply) && !g.Visible()) return;
  auto it = g_controls.find(&g);
  if (it == g_controls.end() || KeptUnmade(it->second, g, notice)) return;
  InstrumentWidget* w = Made(it->second);
  if (!w) return;
  switch (notice) {
    case ncShow:
      w->setEnabled(g.view.enabled);
      if (g.view.visible) {
        w->Sync(g);
        w->show();
        w->raise();
      } else {
        w->hide();
      }
      break;
    case ncRedraw:
      // A TransLabel that is not transparent samples the page behind it,
      // whether or not it is on show.
      if (g.kind == gkTransLabel && !g.view.transparent) UpdateSampledBackground(*w, g);
      if (g.Visible()) w->Sync(g);
      break;
    case ncApply:
    case ncUpdate:
      if (g.Visible()) w->Sync(g);
      break;
    case ncMoved:
      w->Sync(g);
      ScrollIntoView(w);
      break;
    default: break;
  }
}

bool CursorPosition(int& x, int& y) {
  const QPoint p = PointerPosition();
  x = p.x();
  y = p.y();
  return true;
}

}  // namespace

void InstallGadgetControls(QWidget* pageArea) {
  g_pageArea = pageArea;
  GadgetEnv().control = OnControl;
  GadgetEnv().cursorPosition = CursorPosition;
}

void RemoveGadgetControls() {
  if (GadgetEnv().control == OnControl) GadgetEnv().control = nullptr;
  if (GadgetEnv().cursorPosition == CursorPosition) GadgetEnv().cursorPosition = nullptr;
  for (auto& [g, e] : g_controls)
    if (InstrumentWidget* w = e.widget.data()) {
      w->DetachGadget();
      w->deleteLater();
    }
  g_controls.clear();
  g_pageArea = nullptr;
}

QWidget* GadgetPageArea() { return g_pageArea; }

InstrumentWidget* GadgetControl(const Gadget* gadget) {
  auto it = g_controls.find(gadget);
  return it == g_controls.end() ? nullptr : Made(it->second);
}

ControlMaker FamilyControlMaker(int family) {
  return family >= 0 && family < kGadgetFamilies ? kFamilyMakers[family].make : nullptr;
}

InstrumentWidget* MakeGadgetControl(Gadget& g, QWidget* parent) {
  return FamilyControlMaker(KindInfo(g.kind).family)(g, parent);
}

PageSamplerHooks& PageSampler() {
  static PageSamplerHooks hooks;
  return hooks;
}

QColor SamplePage(int x, int y) {
  if (const auto& sample = PageSampler().sample) return sample(x, y);
  if (g_pageArea) return g_pageArea->palette().color(QPalette::Window);
  return QColor(Qt::lightGray);
}

QColor SamplePageAround(const GadgetView& v) {
  const int xs[5] = {v.left - 1, v.left + v.width / 4, v.left + v.width / 2, v.left + v.width * 3 / 4,
                     v.left + v.width + 1};
  int r = 0, gr = 0, b = 0;
  for (int y : {v.top - 1, v.top + v.height + 1}) {
    for (int x : xs) {
      const QColor c = SamplePage(x, y);
      r += c.red();
      gr += c.green();
      b += c.blue();
    }
  }
  return QColor(r / 10, gr / 10, b / 10);
}
