// Writes the full-scale configuration into a program folder:
//   qel_fullscale FOLDER [FIRST_PORT]
// gives FOLDER/configs/fullscale.qel, its 100 nodes on 127.0.0.1 ports
// FIRST_PORT .. FIRST_PORT+9 (5020 by default). Serve them with ten
// simulators, e.g. for p in $(seq 5020 5029); do tools/modbus_sim.py $p & done
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/files/fileutil.h"
#include "base/system/logs.h"
#include "tools/fullscale.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: qel_fullscale FOLDER [FIRST_PORT]\n");
    return 2;
  }
  const int first = argc > 2 ? std::atoi(argv[2]) : 5020;
  if (first < 1 || first > 65526) {
    std::fprintf(stderr, "port out of range\n");
    return 2;
  }
  InitPaths(argv[1]);
  SetSystemLogPath("");
  std::vector<int> ports;
  for (int i = 0; i < 10; ++i) ports.push_back(first + i);
  if (!WriteFullScale("configs\\fullscale.qel", ports)) {
    std::fprintf(stderr, "could not write %s/configs/fullscale.qel\n", argv[1]);
    return 1;
  }
  std::printf("%s/configs/fullscale.qel: %d nodes on 127.0.0.1:%d-%d, %d instruments on %d pages, %d events\n", argv[1],
              kFullScaleNodes, first, first + 9, kFullScaleInstruments, kFullScalePages, kFullScaleEvents);
  return 0;
}
