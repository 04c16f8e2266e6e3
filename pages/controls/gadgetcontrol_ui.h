// The control layer of the instruments: makes, syncs, shows and frees each
// instrument's Qt control as the model tells it through GadgetEnv().control,
// and answers the model's cursor position question (the windows answer the
// others).
#pragma once
#include <QWidget>
#include <functional>

class Gadget;
class InstrumentWidget;
struct GadgetView;

// Installs the hooks. The page area parents every control. Calling again
// replaces the page area (tests).
void InstallGadgetControls(QWidget* pageArea);
void RemoveGadgetControls();
QWidget* GadgetPageArea();

// The control of an instrument; none before create or after destroy.
InstrumentWidget* GadgetControl(const Gadget* gadget);
// Makes the control of an instrument's kind, parented to the widget (tests
// and the palette's previews use it without the hooks): the maker of the
// kind's family (a code outside the kind table gets the ping monitor's plain panel).
InstrumentWidget* MakeGadgetControl(Gadget& gadget, QWidget* parent);
// A family's maker (GadgetFamily); none for another number.
using ControlMaker = InstrumentWidget* (*)(Gadget& gadget, QWidget* parent);
ControlMaker FamilyControlMaker(int family);

// The mean page colour around the control, from the page's painted
// background (TransLabel backgrounds); the window fills in the sampler.
struct PageSamplerHooks {
  std::function<QColor(int x, int y)> sample;
};
PageSamplerHooks& PageSampler();
QColor SamplePage(int x, int y);
// The mean of ten samples: five along the row above the control and five
// along the row below it.
QColor SamplePageAround(const GadgetView& view);
