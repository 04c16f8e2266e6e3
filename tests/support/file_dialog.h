// Waiting for a file dialog, and choosing a file in it as a user would, by
// typing its whole path. selectFile leaves the name field alone while that
// field has the focus, which a dialog shown a moment ago may already have
// given it.
#pragma once
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

#include <functional>
#include <string>

// Runs act on the file dialog once it is showing.
inline void WhenDialogShows(std::function<void(QFileDialog*)> act) {
  QTimer::singleShot(10, [act]() {
    auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dlg) {
      WhenDialogShows(act);
      return;
    }
    act(dlg);
  });
}

inline void ChooseInFileDialog(QFileDialog* d, const std::string& osPath) {
  const QString path = QString::fromStdString(osPath);
  if (auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) name->setText(path);
  else d->selectFile(path);
  static_cast<QDialog*>(d)->accept();
}

// Runs act on the modal dialog of type D once it shows.
template <typename D>
void WhenModalShows(std::function<void(D*)> act) {
  QTimer::singleShot(10, [act]() {
    auto* dlg = qobject_cast<D*>(QApplication::activeModalWidget());
    if (!dlg) {
      WhenModalShows<D>(act);
      return;
    }
    act(dlg);
  });
}
