// The Crestron line protocol: ten-character text lines ended by CR on a
// serial line. A Crestron node is driven by its COM_Node, which gives the
// serial settings and the port; crestron.cpp holds the line handling
// (COM_Node::PollCrestron, COM_Node::HandleCrestronLine) and the script side.
#pragma once

// Writes "KNOB" or "SNSR" + "%02d%02d.%1d" and CR to the first Crestron node
// with a serial port and stores the value × 10 locally. Any thread. False for
// identifiers outside 0..99, without such a node, or when the write failed.
bool SendCrestronValue(int id, float value, bool knob);
// The identifier of the last simulated Crestron line (1..26).
int CrestronSimulatedId();
