// The full-scale configuration the performance figures are measured on:
// 100 Modbus TCP nodes shared out over local simulators on loopback, 1000
// instruments on 20 pages (50 to a page, every one on a node's input
// register, raw 0..1000 shown as 0..100; Graphs at 10 s a division) and 500
// events with 8 causes each on node ports.
#pragma once
#include <string>
#include <vector>

constexpr int kFullScaleNodes = 100;
constexpr int kFullScaleInstruments = 1000;
constexpr int kFullScalePages = 20;
constexpr int kFullScaleEvents = 500;

// Builds it in memory (nodes, instruments, events), node n on
// 127.0.0.1:ports[n % ports.size()], unit 1. Anything there before is kept:
// call it on an empty configuration.
void MakeFullScale(const std::vector<int>& ports);

// MakeFullScale saved as the program-folder path (backslashes, as
// QelFilePath holds it) through the program's own writer; false when it
// could not be written. Leaves the configuration loaded.
bool WriteFullScale(const std::string& qelPath, const std::vector<int>& ports);
