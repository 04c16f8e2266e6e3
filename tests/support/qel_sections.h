// Sections of the QEL files that tests write, lines ended in CR LF.
#pragma once
#include <string>

// An instrument section bound to one port, its raw and scaled values both
// 0..full; the caller adds any kind's own keys after it.
struct InstrumentFields {
  int n = 0;
  std::string type;
  int page = 1;
  int left = 0, top = 0, width = 100, height = 100;
  std::string caption;
  int full = 1000;
  int node = 0, port = 0, ptype = 0;
};

inline std::string InstrumentSection(const InstrumentFields& f) {
  std::string t;
  auto add = [&t](const std::string& line) { t += line + "\r\n"; };
  add("[Ins" + std::to_string(f.n) + "]");
  add("type=" + f.type);
  add("vscreen=" + std::to_string(f.page));
  add("left=" + std::to_string(f.left));
  add("top=" + std::to_string(f.top));
  add("width=" + std::to_string(f.width));
  add("height=" + std::to_string(f.height));
  add("caption=" + f.caption);
  add("raw_max=" + std::to_string(f.full));
  add("raw_min=0");
  add("scale_max=" + std::to_string(f.full));
  add("scale_min=0");
  add("box=" + std::to_string(f.node));
  add("port=" + std::to_string(f.port));
  add("ptype=" + std::to_string(f.ptype));
  return t;
}

// A local event with one cause, an input (type 0) at or above the level on
// raw values 0..top, and one effect that sets a digital output while the
// event is on and clears it when it goes off.
inline std::string LevelEventSection(int id, const std::string& name, int node, int port, int level, int top,
                                     int outNode, int outPort) {
  std::string t;
  auto add = [&t](const std::string& line) { t += line + "\r\n"; };
  add("[event" + std::to_string(id) + "]");
  add("id=" + std::to_string(id));
  add("name=" + name);
  add("enabled=1");
  add("log=1");
  add("c0_Logic=1");
  add("c0_name=level");
  add("c0_box=" + std::to_string(node));
  add("c0_port=" + std::to_string(port));
  add("c0_ptype=0");
  for (const char* k : {"c0_raw_max=", "c0_scale_max=", "c0_Cupper=", "c0_Rupper="}) add(k + std::to_string(top));
  add("c0_raw_min=0");
  add("c0_scale_min=0");
  add("c0_Clower=" + std::to_string(level));
  add("c0_Rlower=" + std::to_string(level));
  add("e0_type=1");
  add("e0_box=" + std::to_string(outNode));
  add("e0_port=" + std::to_string(outPort));
  add("e0_ptype=3");
  add("e0_on_value=1");
  add("e0_vtype=set");
  add("e0_off_value=0");
  add("e0_off_enabled=1");
  return t;
}
