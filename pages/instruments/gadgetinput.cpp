// The input kinds' update: noticing user input on the control record,
// writing it to the port, and the hold-off that keeps a freshly entered
// value on the control until the node has reported it back.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "pages/instruments/gadget.h"
#include "base/config/config.h"
#include "base/files/fileutil.h"
#include "base/system/logs.h"
#include "base/text/numbers.h"
#include "nodes/porttypes.h"
#include "base/users/users.h"

namespace {

template <class T>
bool Assign(T& field, const T& v) {
  if (field == v) return false;
  field = v;
  return true;
}

std::string NumberText(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

double ClampTo(double v, double lo, double hi) {
  if (!(v >= lo)) return lo;  // also NaN
  if (v > hi) return hi;
  return v;
}

}  // namespace

void Gadget::StartHoldOff() { HoldOff = port.type == QELVAR ? kHoldOffQelvarTicks : kHoldOffTicks; }

void Gadget::ControlMoved(int32_t digital) {
  view.digital = digital;
  view.value = Interpolate(range, digital);
}

void Gadget::ControlTextChanged(const std::string& text) {
  view.text = text;
  HoldOff = kHoldOffTicks;
}

void Gadget::ControlChecked(bool checked, bool clicked) {
  view.checked = checked;
  if (clicked) Set(gsClickPending);
}

void Gadget::WriteAnalog(int32_t raw, double scaled) {
  const bool user = Has(gsClickPending);
  Clear(gsClickPending);
  if (!RequirePrivilege(3, !user)) return;
  if (SysLog) {
    std::string where;
    char buf[160];
    if (port.type == QELVAR) {
      std::snprintf(buf, sizeof buf, "QEL Variable %4d", port.index + 1);
      where = buf;
    } else {
      std::snprintf(buf, sizeof buf, "node %2d port %2d type ", port.node + 1, port.index + 1);
      where = buf + PortTypeName(port);
    }
    std::snprintf(buf, sizeof buf, ") to 0x%04X (%.10f)", unsigned(raw), scaled);
    LogSystem("Control " + caption + " (" + where + buf);
  }
  WritePort(port, raw);
}

void Gadget::WriteSwitch(bool on, bool userAction) {
  if (userAction && !RequirePrivilege(3)) return;
  if (on && IsScriptFile(units_image_URL, true)) {
    if (userAction && SysLog) LogSystem("Switch: Script " + units_image_URL + " starting");
    if (ConfigServices().runScript) ConfigServices().runScript(units_image_URL);
  }
  int32_t raw = 0;
  if (on) {
    raw = (port.type == STATE || port.type == DIGITAL_OUT || port.type == QELVAR) ? 1 : PortRawMax(port);
  }
  if (userAction && SysLog) {
    char buf[96];
    std::snprintf(buf, sizeof buf, " (node %2d port %2d type ", port.node + 1, port.index + 1);
    LogSystem("Switch: " + CaptionPart(on ? 1 : 0) + buf + PortTypeName(port) + ") " + (on ? "Open" : "Closed"));
  }
  WritePort(port, raw);
}

bool Gadget::SwitchState(bool checked) {
  bool result = checked;
  if (kind == gkBitButton) {
    if (Has(gsClickPending)) {
      WriteSwitch(true, true);
      HoldOff = 6;
      result = true;
    } else if (HoldOff > 0 && --HoldOff == 0) {
      WriteSwitch(false, false);
      result = false;
    }
  } else {
    if (checked != Has(gsSwitchOn)) {
      if (checked) Set(gsSwitchOn);
      else Clear(gsSwitchOn);
      if (Has(gsClickPending)) {
        WriteSwitch(checked, true);
        StartHoldOff();
      }
    } else if (HoldOff > 0) {
      --HoldOff;
    } else {
      const PortReading r = ReadPortValue(port, true);
      if (r.Live()) {
        result = r.value != 0;
        // The state the port gave is the one a click changes next.
        if (result) Set(gsSwitchOn);
        else Clear(gsSwitchOn);
      }
    }
  }
  Clear(gsClickPending);
  return result;
}

void Gadget::DropMenuSelected(int index) {
  // The pick needs the control right, asked aloud now, not when its write
  // comes: refused, nothing is written and the list shows again the item
  // it showed before.
  if (!RequirePrivilege(3)) {
    const double shown = std::trunc(LastUserValue);
    if (shown >= 1 && shown <= std::max(1, view.itemCount)) view.selected = int(shown) - 1;
    return;
  }
  const int n = index + 1;
  // The pick is the user's: its write asks for the right again.
  Set(gsClickPending);
  LastUserValue = n;
  LastRawSent = InverseInterpolate(range, n);
  view.colour = clLime;
  refresh = 101;
  HoldOff = 101;
}

bool Gadget::UpdateInputStep() {
  GadgetView& v = view;
  bool changed = false;
  switch (KindInfo(kind).family) {
    case gfDial:
    case gfSlider:
      // Until the control has shown the port once there is nothing of the
      // user's to write.
      if (v.digital != LastRawSent && LastRawSent != NO_VALUE && OnPage()) {
        WriteAnalog(v.digital, v.value);
        StartHoldOff();
      }
      if (HoldOff > 0) {
        --HoldOff;
      } else {
        v.value = value;
        v.digital = InverseInterpolate(range, value);
      }
      if (v.digital != LastRawSent) {
        LastRawSent = v.digital;
        changed |= Assign(v.signal.valueFormat, ValueFormat(TruncValue(v.value)));
        const std::string sc = SectorCaption();
        if (v.signal.name1 != sc) {
          v.signal.name1 = sc;
          v.signal.name2.clear();
          changed = true;
        }
      }
      break;
    case gfNumber: {
      if (kind == gkNumberEdit && v.editing) break;
      const double x = ClampTo(value, v.minValue, v.maxValue);
      if (HoldOff == 0 && x != LastUserValue) {
        LastUserValue = x;
        v.text = NumberText(x);
        v.valueAsSingle = float(x);
        break;
      }
      if (OnPage()) {
        Countdown = (Countdown < 0 ? 0 : Countdown + 1) % 1000;
        // The text this update put there is the port's value, not the
        // user's, even where the text rounds it.
        if (Countdown % 10 == 0 && v.text != NumberText(LastUserValue)) {
          const double typed = ParseNumber(v.text);
          if (!std::isnan(typed)) {
            const double t = ClampTo(typed, v.minValue, v.maxValue);
            if (t != LastUserValue) {
              LastRawSent = InverseInterpolate(range, t);
              LastUserValue = t;
              HoldOff = kHoldOffTicks;
            }
          }
        }
      }
      // A hold-off that a click or a keystroke started without a number
      // being typed has nothing to write.
      if (HoldOff > 0 && --HoldOff == 0 && LastRawSent != NO_VALUE) {
        WriteAnalog(LastRawSent, LastUserValue);
        LastRawSent = NO_VALUE;
      }
      break;
    }
    case gfDropMenu: {
      const double t = std::trunc(value);
      // Items count from 1; compared as doubles so no value overflows a cast.
      const double last = std::max(1, v.itemCount);
      const int n = t < 1 || std::isnan(t) ? 1 : t > last ? int(last) : int(t);
      if (HoldOff == 0 && std::trunc(LastUserValue) != n) {
        v.selected = n - 1;
        // Lime tells of a new value; the first one a new or copied menu
        // takes is none, and nobody's pick waits behind it.
        const bool first = LastUserValue == double(NO_VALUE);
        v.colour = first ? clWhite : clLime;
        refresh = first ? 0 : 51;
        LastUserValue = n;
        LastRawSent = n;
        if (port.type == QELVAR || port.type == NODE_VAR) StorePort(port, InverseInterpolate(range, n), true);
      }
      if (HoldOff > 0 && --HoldOff == 0) {
        WriteAnalog(LastRawSent, LastUserValue);
        ++v.historySaves;
      }
      if (refresh > 0 && --refresh == 0) {
        v.colour = clWhite;
        ++v.focusToMain;
      }
      break;
    }
    case gfButton:
    case gfRocker:
    case gfToggle:
      v.checked = SwitchState(v.checked);
      if (kind == gkRockerSwitch) changed |= Assign(v.caption, CaptionPart(v.checked ? 1 : 0));
      break;
    default: break;
  }
  return changed;
}
