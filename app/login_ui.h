// The login window: log on and off, add, edit and delete users.
#pragma once
#include <QDialog>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

class TLoginForm : public QDialog {
  Q_OBJECT
 public:
  explicit TLoginForm(QWidget* owner);
  ~TLoginForm() override;

  QGroupBox* GBLogin = nullptr;
  QComboBox* User = nullptr;
  QLineEdit* Pass = nullptr;
  QPushButton* Login = nullptr;
  QPushButton* LogOff = nullptr;
  QPushButton* Close = nullptr;
  QPushButton* Modify = nullptr;
  QGroupBox* GBEdit = nullptr;
  QLineEdit* NewPass = nullptr;
  QLineEdit* Repeat = nullptr;
  QSpinBox* Time = nullptr;
  QComboBox* PrivSelect = nullptr;
  QPushButton* Apply = nullptr;
  QPushButton* Delete = nullptr;

  void UserPassChange();
  void LoginClick();
  void LogOffClick();
  void ModifyClick();
  void ApplyClick();
  void DeleteClick();
  void PrivSelectChange(int index);
  void CloseClick();
  // Refills the user list, keeping the typed text.
  void FillUsers();

 private:
  bool changing_ = false;
};

// The one login window; none while closed.
extern TLoginForm* LoginForm;
// Opens the login window unless one is open already.
void OpenLoginForm();
// Makes the user table open and refresh the login window.
void InstallLoginWindow();
