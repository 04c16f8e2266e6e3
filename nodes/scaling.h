// Raw values to engineering values and texts and back: the linear map of a
// scale range, volts of analogue ports, Fieldhub conversions and the texts
// of port values.
#pragma once
#include <cstdint>
#include <string>

#include "nodes/ports.h"

struct ScaleRange {
  int32_t raw_min = 0;
  int32_t raw_max = 0;
  double scale_min = 0.0;
  double scale_max = 0.0;
};

// One Fieldhub scaling record; an empty name marks the slot unused.
struct conversion {
  std::string name;
  std::string units;
  std::string port_types;  // "Inputs", "Outputs" or "Both"
  ScaleRange range;
  std::string alarm_flags;  // two flag characters
};

double Interpolate(const ScaleRange& range, double raw);
int32_t InverseInterpolate(const ScaleRange& range, double value);

// rawToVolts true: raw to volts; false: volts to raw.
double ConvertVolts(uint8_t type, uint16_t node, float value, bool rawToVolts);
double RawToVolts(uint8_t type, uint16_t node, int32_t raw);
// Volts (or the value of a type without volts) to the nearest count, half
// a count away from zero on both sides.
int32_t VoltsToRaw(uint8_t type, uint16_t node, double volts);
// The volts of a raw value as a text that VoltsToRaw reads back to that raw
// value: the short value text when it is enough, else more decimals.
std::string VoltsText(uint8_t type, uint16_t node, int32_t raw);

// The conversion of an analogue port of a Fieldhub node, or none. The record
// belongs to the node: main thread only.
const conversion* PortConversion(uint8_t type, uint16_t node, uint16_t index);
std::string PortUnits(const PortAddress& address);
std::string FormatPortValue(const PortAddress& address, int32_t raw);
// A reading as text: empty without a live value; a QEL variable shows any
// 32-bit value as it is.
std::string FormatPortValue(const PortAddress& address, const PortReading& reading);
std::string PortValueText(const PortAddress& address, bool mark);
int TruncToInt(double value);
