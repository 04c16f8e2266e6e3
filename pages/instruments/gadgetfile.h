// The instrument sections of the QEL file ([Ins0], [Ins1], ...) and the
// scaling presets (".gsc" files in "GadgetScales").
//
// A section's keys are written and read in one fixed order: an output alarm
// effect writes its own "box", "port" and "ptype" before the instrument's,
// and each Db look-up searches on from the previous key, so reading in the
// written order finds each occurrence in turn. Values read are brought into
// their valid ranges before the instrument uses them. Main thread only.
#pragma once
#include <string>

class Db;
class Gadget;

constexpr int kMaxGadgetSections = 5000;  // Ins0 .. Ins4999

// Every instrument, page 1 to 100, on each page static pictures first and
// labels, LEDs and value indicators last. One section number over the file.
void SaveGadgets(Db& db);
// Deletes the instruments there are, then makes one per section from Ins0 on
// until the first missing number; unknown kinds and pages outside 1..100
// are skipped.
void LoadGadgets(Db& db);

// The section "Ins" + number of one instrument.
void WriteGadgetSection(const Gadget& gadget, Db& db, int number);
// The keys after "type", "vscreen" and "units_image_URL" of the current
// section, then the instrument applies them and names its port after its
// caption when the port has no name yet.
void ReadGadgetSection(Gadget& gadget, Db& db);

// raw_max, raw_min, scale_max, scale_min, Precision, Volts (GraphOpPoint:
// the second range after them).
void WriteGadgetRanges(const Gadget& gadget, Db& db);
// The same keys with their defaults from the instrument's port as it stands,
// then the ranges normalised. A digital port reads Precision 1 and no Volts.
void ReadGadgetRanges(Gadget& gadget, Db& db);

// A preset file holds the range keys without a section line. Save: true when
// the file reached the disk whole (the previous one is kept as name + "~").
// Load: false when the file cannot be read; the instrument is not applied.
bool SaveScalePreset(const Gadget& gadget, const std::string& path);
bool LoadScalePreset(Gadget& gadget, const std::string& path);
