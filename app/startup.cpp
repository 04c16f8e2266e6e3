/*
 * Brings the program's services up in steps and takes them down in two, passing state on through
 * globals such as TempFolder and ShuttingDown. StartFolders settles TempFolder, which StopServices
 * deletes as its last act. BeginShutDown raises its flag and ends the web server before
 * StopServices closes the configuration.
 */
#include "app/startup.h"

#include <cstdlib>

#include "app/sections.h"
#include "app/web/webserver.h"
#include "base/config/qelpath.h"
#include "base/system/appstate.h"
#include "base/system/clock.h"
#include "base/config/config.h"
#include "base/text/datetime.h"
#include "base/messaging/email.h"
#include "base/files/fileutil.h"
#include "base/messaging/httpslots.h"
#include "base/system/locks.h"
#include "base/system/logs.h"
#include "base/messaging/sms.h"
#include "base/users/users.h"
#include "events/events.h"
#include "events/fh_codec.h"
#include "nodes/monitor.h"
#include "nodes/serialcom.h"
#include "nodes/sms_sender.h"
#include "pages/lines.h"
#include "platform/home.h"
#include "platform/instance.h"
#include "app/runloop.h"

void StartClocks() {
  CreateLocks();
  CurrentTime = LocalNow();
  DecodeDateTime(CurrentTime, CurrentParts);
  // Unlike CurrentTime, StartTime is in standard time, so a daylight-saving change does not shift
  // it.
  StartTime = StandardTime();
  DecodeDateTime(Uptime(), UptimeParts);
}

void StartFolders() {
  BindHttpSlots();
  ResetUsers();
  InitPaths();
  SeedProgramHome(OsProgramHome(), ShippedHomeFolder());
  TempFolder = ToBackslashes(TempParentFolder()) + "\\" + PrivateTempFolderName();
  if (MakePrivateFolder(OsPath(TempFolder))) {
    DeleteTree(TempFolder, false);
  } else {
    // Someone else's folder or a link stands there: use a fresh one instead.
    LogSystem("Temporary folder " + TempFolder + " is not private");
    // mkdtemp replaces the six X in place, so this must be a writable string, and it holds the
    // real folder name afterwards.
    std::string fresh = TempParentFolder() + "/qeltmp-XXXXXX";
    TempFolder = mkdtemp(fresh.data()) ? ToBackslashes(fresh) : std::string();
  }
  ServerFolder = TempFolder + "\\qelserver";
  CreateFolders(ServerFolder);
  // Persistent script variables once lived below the scripts folder.
  if (DirectoryExistsApp("scripts\\NVS") && !DirectoryExistsApp("NVS")) MoveFolder("scripts\\NVS", "NVS");
}

void StartSubsystems() {
  RegisterConfigSections();
  InstallFieldhubEventCodec();
  ResetDefaults();
  InitLines();
  InitEvents();
  InitSerialPorts();
  InstallSmsSender();
  ResetViewDataList();
}

void NoteArguments(const std::vector<std::string>& arguments) {
  std::string started = std::string("Started ") + AgentText;
  // Argument 0 is the program itself and is skipped. With several ".qel" arguments the last one
  // sets the path.
  for (size_t i = 1; i < arguments.size(); ++i) {
    started += arguments[i];
    if (FileExtension(arguments[i]) == ".qel") SetQelFilePath(NormalisePath(arguments[i]));
  }
  LogSystem(started);
}

void BeginShutDown() {
  LogSystem(std::string(AgentText) + " shutdown");
  // The flag is up before the web server goes, so code that tests it already sees the shut-down
  // while DestroyWebServer runs.
  ShuttingDown = true;
  ServerActive = false;
  DestroyWebServer();
}

void StopServices() {
  CloseConfig();
  FreeEvents();
  StopEmail();
  StopSms();
  CloseSerialPorts();
  StopUpdateCheckThread();
  StopHttpSlots();
  ReleaseSingleInstance();
  DeleteTree(TempFolder, true);
}
