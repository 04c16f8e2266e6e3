// The File menu's configuration commands, the Options handlers, the Save
// button's state and the Login button, installed into the main window.
#pragma once
#include <QObject>
#include <functional>
#include <string>

#include "base/config/config.h"

class QAction;
class TMainForm;

class ConfigCommands : public QObject, public ConfigHost {
  Q_OBJECT
 public:
  explicit ConfigCommands(TMainForm& form);
  ~ConfigCommands() override;

  // File menu (inserted before Exit, ReOpen after it) and tool bar.
  QAction* Fm_Open = nullptr;
  QAction* Fm_Script = nullptr;
  QAction* Fm_Close = nullptr;
  QAction* Fm_SaveAs = nullptr;
  QAction* Fm_Save = nullptr;
  QAction* Fm_ReOpen = nullptr;
  QAction* LoginButton = nullptr;

  void Fm_OpenClick();
  void Fm_ScriptClick();
  void Fm_CloseClick();
  void Fm_SaveClick();
  void Fm_SaveAsClick();
  void Fm_ReOpenClick();
  void LoginButtonClick();

  // The file dialogs; tests replace them. browseOpen gives the chosen file
  // or "" on Cancel; browseSave gives the dialog's result (Cancel gives the
  // current file back).
  std::function<std::string()> browseOpen;
  std::function<std::string(const std::string& current)> browseSave;
  std::function<void()> beep;

  // ConfigHost
  WindowBounds GetWindowBounds() override;
  void SetWindowBounds(const WindowBounds& bounds) override;
  int ScreenWidth() override;
  int ScreenHeight() override;
  void HoldLayout(bool hold) override;
  void LayoutWindow() override;
  bool ResetScroll() override;
  void ClearPageSelector() override;
  void ApplyWindowColour(int colour) override;
  void SetSaveButton(bool enabled) override;

 private:
  void ConnectOptions();
  TMainForm& form_;
};

// Builds the commands into the form and installs the configuration host and
// the login window. Call once, after the menus and the tool bar exist and
// before the defaults are reset and qel.ini is read.
void InstallConfigCommands(TMainForm& form);
// The installed commands; none before InstallConfigCommands.
ConfigCommands* TheConfigCommands();
