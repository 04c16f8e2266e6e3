// The page table: 100 pages with name, background and cycling flag, their
// [Page1] .. [Page100] sections, and the page-wide delete, duplicate and
// move, which take the page's instruments and lines along.
//
// The page display (selector, painting, zoom) and the lines live elsewhere;
// they are reached through PageEnv(). Main thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "base/files/direction.h"

class Db;

constexpr int kMaxPages = 100;
constexpr uint32_t kPageDefaultColour = 0x8000000F;  // system button face

struct PAGEDATA {
  std::string name;        // shown in the page selector and log lines
  std::string background;  // picture file, "" or "none" for none
  uint32_t colour = kPageDefaultColour;
  bool tile = false;
  bool wStretch = true;   // "Horizontal Stretch"
  bool hStretch = false;  // "Vertical Stretch"
  bool excludeCycle = false;
};

// Entries 1..100 are the pages; entry 0 is no page.
extern PAGEDATA PageTable[kMaxPages + 1];

bool ValidPage(int page);
// The colour the page is painted with: its stored colour, a system colour
// taken as reading it from the file would take it, so a page reset to the
// default looks as one loaded with it.
int PageFaceColour(const PAGEDATA& record);
void ResetPageData(PAGEDATA& record);
// Every entry 0..100 (the close of a configuration, the start).
void ResetAllPageData();

// Reads or writes the section "Page" + page of one page 1..100. A missing
// section leaves the record as it is.
void LoadSavePageSettings(Direction direction, Db& db, int page);
// Pages 1 to 100 in turn; writing always writes all 100.
void LoadPageSettings(Db& db);
void SavePageSettings(Db& db);

// What the page table asks of the page display and of the lines. Every hook
// may stay empty: then nothing is painted or listed, SelectPage marks the
// configuration modified and shows the page through the instruments'
// ShowPage hook, and pages have no lines.
struct PageEnvironment {
  std::function<void()> fillPageList;           // refill the page selector
  std::function<void()> redrawPage;             // repaint the page on show
  std::function<void(int)> selectPage;          // modified, selector refilled, page shown
  std::function<void(double)> zoomPage;         // instruments of the page on show scaled
  std::function<void(int)> deletePageLines;     // page
  std::function<void(int, int)> copyPageLines;  // from, to
  std::function<void(int, int)> movePageLines;  // from, to
};
PageEnvironment& PageEnv();

// The hooks' calls (or their fallbacks).
void PageListChanged();
void RedrawCurrentPage();
void SelectPageShown(int page);
void ZoomCurrentPage(double factor);

// Page operations; each does nothing for a page outside 1..100.
// Logs "Page%d (%s) Deleted", resets the record, deletes the lines and
// instruments of the page.
void DeletePage(int page);
// Copies instruments, lines and record of page a onto page b.
void DuplicatePage(int a, int b);
// Moves instruments and lines of page a onto page b (those already on b
// stay), copies the record and resets a's.
void MovePage(int a, int b);

// The page dialog's actions, without its rights checks.
// "Apply": the background must be empty, "none" (any case) or an existing
// file, else "Background file\nDoes not exist!" and false.
bool ApplyPageRecord(int page, const PAGEDATA& edited);
// "Dupl.To >": the page on show copied to page d (1..99). A destination that
// holds instruments is offered a shuffle: pages d .. the first empty page
// below 100, less one, each move one page up. True when the copy was made.
bool DuplicateShownPageTo(int d);
// The first page after d, up to 99, without instruments; 0 when none.
int FindEmptyPageAfter(int d);
