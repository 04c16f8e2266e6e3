// The parts the properties editor's files share: the sector preview, the
// window's measures, where each control of a row sits, and the swatch and
// font helpers.
#pragma once
#include <QFont>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <vector>

#include "pages/gadget.h"

class QLabel;
class TPropertiesForm;

// The sector preview: a round scale with the three sectors in their colours.
class SectorPreview : public QWidget {
 public:
  explicit SectorPreview(QWidget* parent) : QWidget(parent) {}
  int mid = 333, high = 666;
  uint32_t colour[3] = {};
  double scaleMin = 0, scaleMax = 100;
  int steps = 5;
  QString units;
  void paintEvent(QPaintEvent*) override;
};

namespace propform {

constexpr int kWidth = 560;
constexpr int kMargin = 8;
constexpr int kGroupWidth = kWidth - 2 * kMargin;

// Where a control of a row sits, and which table entry it follows.
struct Placed {
  QWidget* widget;
  int row, x, dy, w, h, control;
};
// The placed controls of an open editor.
std::vector<Placed>& PlacedOf(TPropertiesForm* f);

void PaintSwatch(QLabel* l, uint32_t colour);
QFont EditFont(const GadgetFont& f);
void TakeFont(GadgetFont& f, const QFont& q);

}  // namespace propform
