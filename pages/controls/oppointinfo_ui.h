// The point info window of an operating point graph: a press on the graph
// opens it (a second press closes it) with the values under the pointer, a
// drag over the graph updates it. At most one exists.
#pragma once
#include <QDialog>

class Gadget;
class QLabel;

class TOpPointInfo : public QDialog {
  Q_OBJECT
 public:
  explicit TOpPointInfo(QWidget* parent);
  ~TOpPointInfo() override;
  QLabel* Label = nullptr;
};

// mode 1: toggle, x and y in the control's coordinates; mode 0: update, x
// and y a screen position.
void ShowOpPointInfo(Gadget& gadget, int mode, int x, int y);
// The window, or none.
TOpPointInfo* OpPointInfoWindow();
void CloseOpPointInfo();
