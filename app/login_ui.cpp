/*
 * Shows the login window and passes what is typed there to the user table's functions, which
 * decide whether a login, change or deletion succeeds. Each edit of the name or password runs
 * UserPassChange, which asks LoginButtonStates which buttons to enable. The add and edit group
 * stays hidden until Modify is pressed. Successful actions close the window, and closing clears
 * LoginForm at once so that the next OpenLoginForm builds a new one.
 */
#include "app/login_ui.h"

#include "app/mainform_ui.h"
#include "base/system/ossvc.h"
#include "base/widgets/picklists_ui.h"
#include "base/widgets/formkit_ui.h"
#include "base/users/users.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

TLoginForm* LoginForm = nullptr;

namespace {

QLineEdit* PasswordEdit(QWidget* parent, const char* name) {
  QLineEdit* e = MakeEdit(parent, name);
  e->setEchoMode(QLineEdit::Password);
  return e;
}

}  // namespace

TLoginForm::TLoginForm(QWidget* owner) : QDialog(owner) {
  setWindowTitle(QStringLiteral("Login/Logoff"));
  setObjectName(QStringLiteral("LoginForm"));
  setAttribute(Qt::WA_DeleteOnClose, true);
  setModal(false);

  GBLogin = MakeGroup(this, "GBLogin", "Login");
  User = MakeCombo(GBLogin, "User");
  User->setEditable(true);
  // Without this, pressing Enter on a typed name would add it to the list of users.
  User->setInsertPolicy(QComboBox::NoInsert);
  Pass = PasswordEdit(GBLogin, "Pass");
  Login = MakeButton(GBLogin, "", "Login");
  LogOff = MakeButton(GBLogin, "", "Log Off");
  Close = MakeButton(GBLogin, "", "Close");
  Modify = MakeButton(GBLogin, "", "Modify");
  auto* loginForm = new QFormLayout;
  loginForm->addRow(QStringLiteral("User"), User);
  loginForm->addRow(QStringLiteral("Pass"), Pass);
  auto* loginButtons = new QHBoxLayout;
  for (QPushButton* b : {Login, LogOff, Close, Modify}) loginButtons->addWidget(b);
  auto* loginBox = new QVBoxLayout(GBLogin);
  loginBox->addLayout(loginForm);
  loginBox->addLayout(loginButtons);

  GBEdit = MakeGroup(this, "GBEdit", "Add/Edit");
  NewPass = PasswordEdit(GBEdit, "NewPass");
  Repeat = PasswordEdit(GBEdit, "Repeat");
  Repeat->setMaxLength(kUserNameLimit);
  Time = MakeSpin(GBEdit, "Time", 0, 1440);
  Time->setSingleStep(5);
  PrivSelect = MakeCombo(GBEdit, "PrivSelect");
  for (const char* name : PrivilegeNames) PrivSelect->addItem(QString::fromLatin1(name));
  Apply = MakeButton(GBEdit, "", "Apply");
  Delete = MakeButton(GBEdit, "", "Delete");
  auto* editForm = new QFormLayout;
  editForm->addRow(QStringLiteral("New Password"), NewPass);
  editForm->addRow(QStringLiteral("Repeat Password"), Repeat);
  editForm->addRow(QStringLiteral("TimeOut (Mins)"), Time);
  editForm->addRow(QString(), PrivSelect);
  auto* editButtons = new QHBoxLayout;
  editButtons->addWidget(Apply);
  editButtons->addWidget(Delete);
  auto* editBox = new QVBoxLayout(GBEdit);
  editBox->addLayout(editForm);
  editBox->addLayout(editButtons);

  auto* all = new QHBoxLayout(this);
  all->addWidget(GBLogin);
  all->addWidget(GBEdit);
  // Ties the window's size to its contents, so it grows when the hidden edit group is shown.
  all->setSizeConstraint(QLayout::SetFixedSize);

  // A closed window is gone at once, although Qt frees it later.
  connect(this, &QDialog::finished, this, [this] {
    // Qt deletes the closed window only in a later turn of the event loop. Clearing the pointer
    // here lets a new window open before then.
    if (LoginForm == this) LoginForm = nullptr;
  });
  connect(User, &QComboBox::editTextChanged, this, [this] { UserPassChange(); });
  connect(Pass, &QLineEdit::textChanged, this, [this] { UserPassChange(); });
  connect(Pass, &QLineEdit::returnPressed, this, &TLoginForm::LoginClick);  // PassKeyDown
  connect(Login, &QPushButton::clicked, this, &TLoginForm::LoginClick);
  connect(LogOff, &QPushButton::clicked, this, &TLoginForm::LogOffClick);
  connect(Close, &QPushButton::clicked, this, &TLoginForm::CloseClick);
  connect(Modify, &QPushButton::clicked, this, &TLoginForm::ModifyClick);
  connect(Apply, &QPushButton::clicked, this, &TLoginForm::ApplyClick);
  connect(Delete, &QPushButton::clicked, this, &TLoginForm::DeleteClick);
  connect(PrivSelect, &QComboBox::activated, this, &TLoginForm::PrivSelectChange);

  StyleDialog(this);
  GBEdit->hide();
  Modify->setEnabled(false);
  Apply->setEnabled(false);
  Delete->setEnabled(false);
  {
    const QSignalBlocker block(PrivSelect);
    // PrivSelect was filled from PrivilegeNames in order, so its index is the PrivIndex kept for a
    // user.
    PrivSelect->setCurrentIndex(2);  // "Controller"
  }
  Time->setValue(480);
  {
    const QSignalBlocker block(User);
    FillUsers();
    User->setEditText(Q(UserTable[CurrentUserIndex()].name));
    // A remembered name that is no longer in the table is dropped. The field then starts empty,
    // and OpenLoginForm offers the Windows user name instead.
    if (FindNamedUser(LastUser) < 0) LastUser.clear();
    User->setEditText(Q(LastUser));
  }
}

TLoginForm::~TLoginForm() {
  // A newer window may already be open when the closed one is freed, so only a pointer to this
  // window is cleared.
  if (LoginForm == this) LoginForm = nullptr;
}

void TLoginForm::FillUsers() {
  const QSignalBlocker block(User);
  // Clearing the list also clears the edit field, so the typed text is saved first and put back at
  // the end.
  const QString text = User->currentText();
  User->clear();
  // Lists names from kFirstRealUser up to the first empty one, so users must fill the table
  // without gaps to be shown.
  for (int i = kFirstRealUser; i < kMaxUsers && !UserTable[i].name.empty(); ++i) User->addItem(Q(UserTable[i].name));
  User->setEditText(text);
}

void TLoginForm::UserPassChange() {
  // Shortening the name below sets the edit text, which signals this method again; the flag ends
  // that inner call at once.
  if (changing_) return;
  changing_ = true;
  std::string user = S(User->currentText());
  if (user.size() > static_cast<size_t>(kUserNameLimit)) {
    user.resize(kUserNameLimit);
    User->setEditText(Q(user));
    QApplication::beep();
  }
  // Uses the shortened name, so the buttons match what the field now shows. When adding is set,
  // the same two buttons are captioned for a new user.
  const LoginButtons b = LoginButtonStates(user, S(Pass->text()));
  LogOff->setEnabled(b.logoff);
  Login->setEnabled(b.login);
  Apply->setEnabled(b.apply);
  Delete->setEnabled(b.remove);
  Modify->setEnabled(b.modify);
  Modify->setText(b.adding ? QStringLiteral("Add") : QStringLiteral("Modify"));
  Apply->setText(b.adding ? QStringLiteral("Add User") : QStringLiteral("Apply"));
  changing_ = false;
}

void TLoginForm::LoginClick() {
  // An unknown user leaves the window as it is. A failed login beeps and clears the password for
  // another try, and a user who is already logged in closes the window just as a new login does.
  switch (LoginNamedUser(S(User->currentText()), S(Pass->text()))) {
    case kLoginNoUser: return;
    case kLoginFailed:
      QApplication::beep();
      Pass->clear();
      return;
    case kLoginAlready:
    case kLoginDone: close(); return;
  }
}

void TLoginForm::LogOffClick() {
  LogOffUser();
  close();
}

void TLoginForm::ModifyClick() {
  GBEdit->show();
  // The new password starts as the one typed for the login, while Repeat starts empty.
  NewPass->setText(Pass->text());
  Repeat->clear();
  const int user = FindNamedUser(S(User->currentText()));
  const QSignalBlocker block(PrivSelect);
  if (user >= 0) {
    PrivSelect->setCurrentIndex(UserTable[user].PrivIndex);
    Time->setValue(UserTable[user].time);
  } else {
    // A name not in the table starts with the first privilege, and Time keeps its present value.
    PrivSelect->setCurrentIndex(0);
  }
}

void TLoginForm::PrivSelectChange(int index) {
  if (AllowPrivilegeChoice(index)) return;
  const QSignalBlocker block(PrivSelect);
  // A refused choice falls back to the privilege of the user now logged in, not to the one
  // selected before.
  PrivSelect->setCurrentIndex(UserTable[CurrentUserIndex()].PrivIndex);
}

void TLoginForm::ApplyClick() {
  // On failure the window stays open with its entries, so they can be corrected.
  if (ApplyUserChange(S(User->currentText()), S(Pass->text()), S(NewPass->text()), S(Repeat->text()),
                      PrivSelect->currentIndex(), Time->value()))
    close();
}

void TLoginForm::DeleteClick() {
  if (DeleteNamedUser(S(User->currentText()), S(Pass->text()))) close();
}

void TLoginForm::CloseClick() { close(); }

void OpenLoginForm() {
  if (LoginForm) {
    // An open window is brought to the front as it stands, keeping what was typed.
    LoginForm->raise();
    LoginForm->activateWindow();
    return;
  }
  LoginForm = new TLoginForm(the_MainForm);
  LoginForm->show();
  if (LoginForm->User->currentText().isEmpty()) {
    const QSignalBlocker block(LoginForm->User);
    LoginForm->User->setEditText(Q(WindowsUserName()));
    LoginForm->User->setFocus();
  } else {
    LoginForm->Pass->setFocus();
  }
  // The constructor and the code above set the name with signals blocked, so the buttons are
  // brought into step here.
  LoginForm->UserPassChange();
}

void InstallLoginWindow() {
  LoginWindow().open = &OpenLoginForm;
  LoginWindow().usersChanged = [] {
    // The window exists only while open; when it is closed there is nothing to refresh, since the
    // constructor fills the list anew.
    if (LoginForm) LoginForm->FillUsers();
  };
}
