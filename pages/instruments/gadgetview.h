// What an instrument's control must show: a plain record that the model
// writes and the control layer paints from. The model works out everything a
// control would otherwise compute itself (positions, formats, sector
// colours, trend records), so the controls hold no logic and tests can read
// the record. Fields that the user changes through the control (a dial's
// position, a switch, typed text, a picked item) are written by the control
// layer through the Gadget's input calls (gadget.h).
#pragma once
#include <cstdint>
#include <deque>
#include <string>

#include "pages/charts/chartlog.h"

// Options of a control, as the control packs name them (a set: bits).
enum ControlOption : uint32_t {
  coBevelInner = 1u << 0,
  coBevelOuter = 1u << 1,
  coOverflow = 1u << 2,
  coUnit = 1u << 3,
  coName1 = 1u << 4,
  coName2 = 1u << 5,
  coSector = 1u << 6,
  coLimit = 1u << 7,
  coValue = 1u << 8,
  coUseSectorColours = 1u << 9,
  coScale = 1u << 10,
  coScaleText = 1u << 11,
  coCaption = 1u << 12,
  coGrid = 1u << 13,
  coCursorOnRec = 1u << 14,
  coDate = 1u << 15,
  coTime = 1u << 16,
  coRightScale = 1u << 17,
  coLimitMax = 1u << 18,
  coLimitMin = 1u << 19,
};

enum TextAlignment : uint8_t { taLeftJustify = 0, taCenter = 1 };
enum TankStyle : uint8_t { tsCrater, tsEllipse, tsHorizontal, tsRectangle, tsRoundRect, tsVertical };

// The signal of an analog control: names, units, the raw (digital) range and
// the value range, the value format and the three sectors.
struct SignalView {
  std::string name1 = "Name1";  // the packs' default: every apply tests the name line on it
  std::string name2;
  std::string unit;
  int32_t digitalFrom = 0;
  int32_t digitalTo = 0;
  double valueFrom = 0.0;
  double valueTo = 0.0;
  std::string valueFormat = "#.0";
  std::string scaleFormat;  // dials and sliders
  int32_t sectorFrom[3] = {0, 0, 0};
  int32_t sectorTo[3] = {0, 0, 0};
  uint32_t sectorColour[3] = {0, 0, 0};
  bool markersShown = false;  // min/max markers
};

// One channel of a trend chart.
struct ChartChannelView {
  double valueFrom = 0.0;
  double valueTo = 0.0;
  int32_t digitalFrom = 0;
  int32_t digitalTo = 1000;
  std::string unit;
  std::string name1, name2;
  uint32_t colour = 0;
  bool visible = false;
  int32_t digital = 0;  // per mille 0..1000 of the current value
};

struct ChartView {
  ChartChannelView channels[8];
  int intervalMs = 100;  // milliseconds per pixel
  int gridXPixel = 60;
  int fillChannel = 0;
  int bevelWidth = 0;
  double zoom = 1.0;
  bool flow = false;
  bool recording = false;
  bool cursorLine = false;
  uint32_t lineColour = 0;  // cursor line, grid, time and separator
  // Limit lines on the chart's 0..100 scale.
  int lowLimit = 0, highLimit = 0;
  uint32_t lowColour = 0, highColour = 0;
  // The chart's records, oldest first, at most capacity of them; a new one
  // each intervalMs of updates while recording.
  std::deque<LogRecord> records;
  int capacity = 1;
  int msSinceRecord = 0;
  uint32_t historyFills = 0;  // LoadTrendHistory refilled records
};

struct GadgetView {
  bool exists = false;  // the control was made (create) and not yet freed
  bool visible = false;
  bool enabled = false;
  int left = 0, top = 0, width = 0, height = 0;
  std::string hint;
  bool showHint = false;
  uint32_t options = 0;  // ControlOption bits

  // Analog controls
  double value = 0.0;   // the control's value in engineering units
  int32_t digital = 0;  // the control's raw position (dials, sliders)
  SignalView signal;
  int scaleSteps = 0, scaleSubSteps = 0;
  double subStepAt = 0.0;  // flex meters
  int stepMultiple = 0;
  uint32_t scaleColour = 0;
  uint32_t bevelInner = 0, bevelOuter = 0;
  uint32_t barColour = 0;  // bars without bevel, tanks, trench of sliders
  uint32_t valueFontColour = 0;
  int needleShape = 0;
  uint32_t needleColour = 0;
  int sectorOffset = 0, sectorWidth = 0;
  TankStyle tankStyle = tsCrater;

  // Texts and colours
  std::string caption;  // LED, chart, label text, switch text, web and cam captions
  uint32_t fontColour = 0;
  uint32_t colour = 0;  // background or panel colour
  TextAlignment alignment = taLeftJustify;
  bool transparent = false;
  bool border = false;  // Label: sunken border with a flat bevel

  // LED
  uint32_t lampOn = 0, lampOff = 0;
  bool lampRectangle = false;

  // Pictures
  std::string pictureFile;     // the file to load (DGraphic: with its index)
  uint32_t pictureLoads = 0;   // counts reload requests
  std::string pictureCaption;  // drawn centred on the picture ("" none)
  bool captionClear = false;   // drawn on a clear background
  bool stretch = false;
  uint32_t frameColour = 0;
  uint32_t frames = 0;  // counts frames to draw
  int frameWidth = 0;

  // Operating point
  double plotX = 0.0, plotY = 0.0;
  uint32_t plots = 0;
  uint32_t backgroundLoads = 0;

  // Trend chart
  ChartView chart;

  // Number editors
  std::string text;
  bool editing = false;  // NumberEdit state esEditing
  double minValue = 0.0, maxValue = 0.0;
  float valueAsSingle = 0.0f;
  std::string formatStr;
  uint32_t colourEditing = 0;

  // Drop menu
  int itemCount = 0;
  int selected = -1;  // item index from 0
  bool editable = false;
  uint32_t historySaves = 0;  // Combo::SaveHistory asked for
  uint32_t focusToMain = 0;   // focus moves back to the main window

  // Buttons and switches
  bool checked = false;
  std::string textOff, textOn;
  uint32_t colourOff = 0, colourOn = 0;
  bool centreGlyph = false;

  // Web page, web cam, ping monitor
  std::string url;           // WGraphic: address; Pinger: host
  uint32_t navigations = 0;  // counts navigations asked for
  int pingInterval = 0;      // ticks

  uint32_t redraws = 0;  // counts repaints asked for
};
