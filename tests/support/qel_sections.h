// Sections of the QEL files that tests write, lines ended in CR LF.
#pragma once
#include <string>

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
