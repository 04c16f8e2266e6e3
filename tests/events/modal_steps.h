// Driving modal dialogs from a test: each step runs on the next modal
// dialog shown, in turn, while its exec() loop runs.
#pragma once
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

// Each step runs on the next modal dialog shown, in turn.
inline void Steps(std::vector<std::function<void(QDialog&)>> steps) {
  auto* queue = new std::vector<std::function<void(QDialog&)>>(std::move(steps));
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [queue, poll] {
    auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dlg || !dlg->isVisible() || dlg->property("stepDone").toBool()) return;
    dlg->setProperty("stepDone", true);
    auto step = queue->front();
    queue->erase(queue->begin());
    if (queue->empty()) {
      poll->stop();
      poll->deleteLater();
    }
    step(*dlg);
  });
  poll->start(10);
}

inline QPushButton* ButtonNamed(QDialog& d, const QString& text) {
  for (QPushButton* b : d.findChildren<QPushButton*>())
    if (b->text() == text) return b;
  ADD_FAILURE() << "no button " << text.toStdString();
  return nullptr;
}

// Clicks later so that a step may re-arm the dialog first.
inline void Press(QDialog& d, const QString& text) {
  QPushButton* b = ButtonNamed(d, text);
  d.setProperty("stepDone", false);
  if (b) QTimer::singleShot(0, b, &QPushButton::click);
}
