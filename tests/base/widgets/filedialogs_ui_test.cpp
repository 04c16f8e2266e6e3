#include "base/widgets/filedialogs_ui.h"

#include "base/system/appstate.h"
#include "base/files/fileutil.h"
#include "base/widgets/picklists_ui.h"
#include "support/file_dialog.h"
#include "support/test_support.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTreeView>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

TEST(FileDialogs, FilterPairsBecomeQtFilters) {
  struct {
    const char* in;
    const char* out;
  } rows[] = {
      {"QEL Files (*.qel)|*.QEL", "QEL Files (*.QEL)"},
      {"Graphic Files (*.jpg,*.jpeg,*.bmp)|*.JPG;*.BMP;*.JPEG", "Graphic Files (*.JPG *.BMP *.JPEG)"},
      {"Text (*.txt)|*.txt|All (*.*)|*.*", "Text (*.txt);;All (*.*)"},
      {"Plain|*.a; *.b", "Plain (*.a *.b)"},
      {"*.txt", "*.txt"},
      {"", ""},
  };
  for (const auto& r : rows) EXPECT_EQ(QtFilterFromPairs(r.in).toStdString(), r.out) << r.in;
}

TEST(FileDialogs, CancelGivesTheStartingPath) {
  TempHome h;
  const std::string pf = AppPaths.ProgramFolder;
  WhenDialogShows([](QFileDialog* d) { d->reject(); });
  EXPECT_EQ(BrowseForFile(nullptr, "configs", "Configs/A.QEL", "QEL Files (*.qel)|*.QEL", "QEL"),
            pf + "configs\\a.qel");
  // A field that names no file is left so: never the program folder's path.
  for (const char* none : {"", "none", "None"}) {
    WhenDialogShows([](QFileDialog* d) { d->reject(); });
    EXPECT_EQ(BrowseForFile(nullptr, "Media", none, "Graphic Files (*.jpg)|*.JPG", "JPG"), none);
  }
  WhenDialogShows([](QFileDialog* d) { d->reject(); });
  EXPECT_EQ(BrowseForFile(nullptr, "Log_Files", "", "folder", ""), pf + "log_files");
  WhenDialogShows([](QFileDialog* d) { d->reject(); });
  EXPECT_EQ(BrowseForSaveFile(nullptr, "\\srv\\Data\\Plant.QEL", "QEL Files (*.qel)|*.QEL", "QEL"),
            "\\srv\\Data\\Plant.QEL");
  WhenDialogShows([](QFileDialog* d) { d->reject(); });
  EXPECT_EQ(BrowseForSaveFile(nullptr, "GadgetScales\\Tmp.gsc", "Scaling Files (*.gsc)|*.GSC", "gsc"),
            pf + "gadgetscales\\tmp.gsc");
}

TEST(FileDialogs, ChosenFileBelowTheProgramFolderIsLowerCase) {
  TempHome h;
  h.write("Configs/Plant.QEL", "[QEL]\r\n");
  const std::string pf = AppPaths.ProgramFolder;
  const std::string os = h.file("Configs/Plant.QEL");
  WhenDialogShows([os](QFileDialog* d) { ChooseInFileDialog(d, os); });
  EXPECT_EQ(BrowseForFile(nullptr, "configs", "", "QEL Files (*.qel)|*.QEL", "QEL"), pf + "configs\\plant.qel");
}

// A field that keeps a file's path in lower case pre-fills the name as the
// disk spells it, so the dialog's Open button is live at once and a Save
// writes over the file rather than beside it.
TEST(FileDialogs, PrefillsTheNameAsTheDiskSpellsIt) {
  TempHome h;
  h.write("Media/backgrounds/Fieldhub_Header.jpg", "jpeg");
  QString shown;
  bool openLive = false;
  WhenDialogShows([&](QFileDialog* d) {
    if (auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) shown = name->text();
    if (auto* box = d->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox")))
      openLive = box->button(QDialogButtonBox::Open) && box->button(QDialogButtonBox::Open)->isEnabled();
    d->reject();
  });
  BrowseForFile(nullptr, "Media\\backgrounds", "media\\backgrounds\\fieldhub_header.jpg",
                "Graphic Files (*.jpg,*.jpeg,*.bmp)|*.JPG;*.BMP;*.JPEG", "JPG");
  EXPECT_EQ(shown.toStdString(), "Fieldhub_Header.jpg");
  EXPECT_TRUE(openLive);
  WhenDialogShows([&](QFileDialog* d) {
    if (auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) shown = name->text();
    d->reject();
  });
  BrowseForSaveFile(nullptr, "media\\backgrounds\\fieldhub_header.jpg", "Graphic Files (*.jpg)|*.JPG", "JPG");
  EXPECT_EQ(shown.toStdString(), "Fieldhub_Header.jpg");
}

// The list shows every file's size, type and date whole: each of those
// columns is as wide as its widest entry, and the name column takes the rest.
TEST(FileDialogs, SizeTypeAndDateColumnsAreNotCut) {
  TempHome h;
  h.write("configs/A rather long plant configuration name.qel", std::string(151234, 'x'));
  h.write("configs/b.qel", "[QEL]\r\n");
  bool checked = false;
  WhenDialogShows([&](QFileDialog* d) {
    auto* list = d->findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(list, nullptr);
    d->setViewMode(QFileDialog::Detail);
    const bool loaded = WaitUntil([&] { return list->model() && list->model()->rowCount(list->rootIndex()) >= 2; });
    EXPECT_TRUE(loaded);
    QApplication::processEvents();
    QHeaderView* head = list->header();
    const QAbstractItemModel* model = list->model();
    for (int column = 1; column < head->count(); ++column) {
      if (head->isSectionHidden(column)) continue;
      for (int row = 0; row < model->rowCount(list->rootIndex()); ++row) {
        const QString text = model->index(row, column, list->rootIndex()).data().toString();
        EXPECT_GE(head->sectionSize(column), list->fontMetrics().horizontalAdvance(text))
            << "column " << column << ": " << text.toStdString();
      }
    }
    EXPECT_GT(head->sectionSize(0), 100);
    if (const char* dir = std::getenv("QEL_SHOTS")) d->grab().save(QString("%1/screenshot-file-dialog.png").arg(dir));
    checked = true;
    d->reject();
  });
  BrowseForFile(nullptr, "configs", "", "QEL Files (*.qel)|*.QEL", "QEL");
  EXPECT_TRUE(checked);
}

// Whatever window opens it, and wherever that window lies, the dialog opens
// wholly on the screen, its caption and frame included.
TEST(FileDialogs, OpensWhollyOnTheScreen) {
  TempHome h;
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const QRect avail = screen->availableGeometry();
  for (const QPoint at : {QPoint(0, 0), QPoint(avail.width() - 120, 0), QPoint(10, avail.height() - 60)}) {
    auto* owner = new QWidget;
    owner->resize(200, 80);
    owner->move(avail.topLeft() + at);
    owner->show();
    QRect frame;
    WhenDialogShows([&frame](QFileDialog* d) {
      frame = d->geometry().marginsAdded(DrawnWindowFrame(d));
      frame = frame.united(d->frameGeometry());
      d->reject();
    });
    BrowseForFile(owner, "Media\\backgrounds", "", "Graphic Files (*.jpg)|*.JPG", "JPG");
    EXPECT_TRUE(avail.contains(frame)) << at.x() << "," << at.y() << ": " << frame.x() << "," << frame.y() << " "
                                       << frame.width() << "x" << frame.height();
    delete owner;
  }
}

// The window that opened the dialog closes while it waits (the program's
// end deletes it): the dialog goes with it and the answer is a Cancel.
TEST(FileDialogs, AnOwnerDeletedWhileTheDialogWaitsGivesCancel) {
  TempHome h;
  const std::string pf = AppPaths.ProgramFolder;
  struct Case {
    const char* name;
    std::function<std::string(QWidget*)> browse;
    std::string cancelled;
  };
  const Case cases[] = {
      {"open",
       [](QWidget* o) {
         return BrowseForFile(o, "scripts", "Scripts\\A.qcs", "QEL Script Files (*.qcs)|*.QCS", "QCS");
       },
       pf + "scripts\\a.qcs"},
      {"save",
       [](QWidget* o) { return BrowseForSaveFile(o, "GadgetScales\\Tmp.gsc", "Scaling Files (*.gsc)|*.GSC", "gsc"); },
       pf + "gadgetscales\\tmp.gsc"},
  };
  for (const Case& c : cases) {
    auto* owner = new QWidget;
    owner->show();
    bool onTop = false;
    WhenDialogShows([owner, &onTop](QFileDialog* d) {
      onTop = d->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
      delete owner;
    });
    EXPECT_EQ(c.browse(owner), c.cancelled) << c.name;
    // Like the program's other dialogs, it never hides behind the one that opened it.
    EXPECT_TRUE(onTop) << c.name;
  }
}

// A dialog that the shut-down ends (it is flagged first, then every dialog is
// ended as cancelled) was left unanswered: no file at all, not the starting
// path that a Cancel gives and Save As would save under. While the program
// shuts down no dialog shows.
TEST(FileDialogs, AShutDownGivesNoFileAndShowsNone) {
  TempHome h;
  const std::function<std::string()> calls[] = {
      [] { return BrowseForFile(nullptr, "configs", "Configs\\A.QEL", "QEL Files (*.qel)|*.QEL", "QEL"); },
      [] { return BrowseForFile(nullptr, "Log_Files", "", "folder", ""); },
      [] { return BrowseForSaveFile(nullptr, "Configs\\Plant.QEL", "QEL Files (*.qel)|*.QEL", "QEL"); },
      [] { return BrowseForSaveFile(nullptr, "GadgetScales\\Tmp.gsc", "Scaling Files (*.gsc)|*.GSC", "gsc"); },
  };
  for (const auto& browse : calls) {
    WhenDialogShows([](QFileDialog* d) {
      ShuttingDown = true;
      static_cast<QDialog*>(d)->done(QDialog::Rejected);
    });
    EXPECT_EQ(browse(), "");
    bool shown = false;
    QTimer::singleShot(0, [&] {
      if (auto* shownDialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        shown = true;
        shownDialog->reject();
      }
    });
    EXPECT_EQ(browse(), "");
    QApplication::processEvents();
    EXPECT_FALSE(shown);
    ShuttingDown = false;
  }
}

// The places beside the list (the computer, the home folder) show their
// names whole.
TEST(FileDialogs, PlacesBesideTheListAreNotCut) {
  TempHome h;
  h.write("configs/b.qel", "[QEL]\r\n");
  int checkedRows = 0;
  WhenDialogShows([&](QFileDialog* d) {
    auto* places = d->findChild<QListView*>(QStringLiteral("sidebar"));
    ASSERT_NE(places, nullptr);
    QApplication::processEvents();
    const QAbstractItemModel* model = places->model();
    for (int row = 0; row < model->rowCount(); ++row) {
      const QModelIndex at = model->index(row, 0);
      EXPECT_GE(places->viewport()->width(), places->sizeHintForIndex(at).width())
          << "place " << at.data().toString().toStdString();
      ++checkedRows;
    }
    d->reject();
  });
  BrowseForFile(nullptr, "configs", "", "QEL Files (*.qel)|*.QEL", "QEL");
  EXPECT_GE(checkedRows, 1);
}
