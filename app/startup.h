// Start-up and shut-down of the program's own services, in the order they
// need each other. The main window calls these between the steps that build,
// show and hide its controls.
#pragma once
#include <string>
#include <vector>

// The locks, the clocks and the start time.
void StartClocks();
// HTTP slots and users at their defaults, the program folder (seeded when
// new), the private temporary folder emptied, the web server's scratch
// folder, and folders of older layouts moved.
void StartFolders();
// Every subsystem at its defaults: the QEL file's sections handed to their
// owners, the Fieldhub event codec to the driver, lines, events, serial
// ports and the raw data windows' list.
void StartSubsystems();
// The "Started ..." log line with the arguments; a ".qel" argument becomes
// the QEL file to open.
void NoteArguments(const std::vector<std::string>& arguments);
// Shut-down, first: logged, flagged, and the web server stopped, so no
// remote request reaches what is taken down next.
void BeginShutDown();
// Shut-down, last: the configuration closed, the workers stopped and joined
// before the ports and slots they use, the single instance released and the
// temporary folder removed.
void StopServices();
