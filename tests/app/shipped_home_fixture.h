// A program folder seeded with the shipped files as a first start seeds it,
// message boxes recorded, the default users, a page area with instrument
// controls and every section of the QEL file registered; closed at the end.
#pragma once
#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/sections.h"
#include "base/config/config.h"
#include "base/dialogs/msgbox.h"
#include "base/users/users.h"
#include "pages/controls/gadgetcontrol_ui.h"
#include "support/message_box.h"
#include "support/test_support.h"

class ShippedHomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = std::make_unique<TempHome>();
    std::filesystem::copy(std::string(QEL_TEST_SOURCE_DIR) + "/home", home_->os(),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    g_messages.clear();
    MessageBoxes().show = &RecordMessage;
    ResetUsers();
    page_ = std::make_unique<QWidget>();
    page_->resize(1280, 760);
    InstallGadgetControls(page_.get());
    RegisterConfigSections();
  }
  void TearDown() override {
    CloseConfig();
    RemoveGadgetControls();
    page_.reset();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    MessageBoxes().show = nullptr;
    home_.reset();
  }
  std::unique_ptr<TempHome> home_;
  std::unique_ptr<QWidget> page_;
};
