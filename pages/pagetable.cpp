/*
 * Keeps the page records in one table, loads and saves them, and carries out the operations that
 * concern a whole page. Delete, duplicate and move treat a page as three things handled together:
 * its record here, its instruments through the gadget list, and its lines through hooks. The hooks
 * in g_env also reach the display, and an empty hook is skipped or replaced by a fallback. The
 * dialog actions at the end are built from these operations and report failures in message boxes.
 */
#include "pages/pagetable.h"

#include "pages/instruments/gadget.h"
#include "pages/instruments/gadgetlist.h"
#include "base/config/config.h"
#include "base/files/db.h"
#include "base/files/fileutil.h"
#include "base/system/logs.h"
#include "base/dialogs/msgbox.h"

#include <cstdio>

PAGEDATA PageTable[kMaxPages + 1];

namespace {

PageEnvironment g_env;

}  // namespace

PageEnvironment& PageEnv() { return g_env; }

bool ValidPage(int page) { return page >= 1 && page <= kMaxPages; }

int PageFaceColour(const PAGEDATA& r) { return ColourAsRead(int(r.colour)); }

void ResetPageData(PAGEDATA& r) { r = PAGEDATA{}; }

void ResetAllPageData() {
  for (PAGEDATA& r : PageTable) ResetPageData(r);
}

namespace {

// Reads one page's section; false where the file has none.
bool LoadPageRecord(Db& db, int page) {
  if (!db.SelectSectionN("Page", page)) return false;
  PAGEDATA& r = PageTable[page];
  r.name = db.GetString("PageName");
  // Kept as stored, system colours too, so that a save writes back what was
  // read; the painting takes it as GetColour would (PageFaceColour).
  r.colour = uint32_t(db.GetInt("Colour", int(kPageDefaultColour)));
  r.background = db.GetStringDefault("BackGround", DefaultBackgroundImage);
  r.tile = db.GetBool("BackGroundTile", false);
  r.wStretch = db.GetBool("BackGroundWStretch", true);
  r.hStretch = db.GetBool("BackGroundHStretch", false);
  r.excludeCycle = db.GetBool("ExcludeCycle", false);
  return true;
}

}  // namespace

void LoadSavePageSettings(Direction direction, Db& db, int page) {
  const bool read = direction == Direction::Load;
  if (!ValidPage(page)) return;
  const PAGEDATA& r = PageTable[page];
  if (!read) {
    db.SelectSectionN("Page", page);
    db.PutString("PageName", r.name);
    db.PutColour("Colour", int(r.colour));
    db.PutPath("BackGround", r.background);
    db.PutBool("BackGroundTile", r.tile);
    db.PutBool("BackGroundWStretch", r.wStretch);
    db.PutBool("BackGroundHStretch", r.hStretch);
    db.PutBool("ExcludeCycle", r.excludeCycle);
    return;
  }
  if (LoadPageRecord(db, page)) PageListChanged();
}

void LoadPageSettings(Db& db) {
  // One refill of the selector for the whole file, not one per page.
  bool any = false;
  // LoadPageRecord stands before the ||, so a page already found does not stop the later ones from
  // being read.
  for (int page = 1; page <= kMaxPages; ++page) any = LoadPageRecord(db, page) || any;
  if (any) PageListChanged();
}

void SavePageSettings(Db& db) {
  for (int page = 1; page <= kMaxPages; ++page) LoadSavePageSettings(Direction::Save, db, page);
}

// ---- the display's hooks ----

void PageListChanged() {
  if (g_env.fillPageList) g_env.fillPageList();
}

void RedrawCurrentPage() {
  if (g_env.redrawPage) g_env.redrawPage();
}

void SelectPageShown(int page) {
  if (!ValidPage(page)) return;
  if (g_env.selectPage) {
    g_env.selectPage(page);
    return;
  }
  MarkConfigModified();
  PageListChanged();
  ShowGadgetPage(page);
}

void ZoomCurrentPage(double factor) {
  if (g_env.zoomPage) g_env.zoomPage(factor);
}

// ---- page operations ----

void DeletePage(int p) {
  if (!ValidPage(p)) return;
  // Logged before the reset, which empties the name.
  LogSystem("Page" + std::to_string(p) + " (" + PageTable[p].name + ") Deleted");
  ResetPageData(PageTable[p]);
  if (g_env.deletePageLines) g_env.deletePageLines(p);
  DeletePageGadgets(p);
  MarkConfigModified();
  // The selector and the page on show lose the old name and picture.
  PageListChanged();
  RedrawCurrentPage();
}

void DuplicatePage(int a, int b) {
  if (!ValidPage(a) || !ValidPage(b) || a == b) return;
  CopyPageGadgets(a, b);
  if (g_env.copyPageLines) g_env.copyPageLines(a, b);
  // The record is copied whole, so b takes over a's name too, and the log line below can read it
  // from b.
  PageTable[b] = PageTable[a];
  LogSystem("Page " + std::to_string(a) + " (" + PageTable[b].name + ") Duplicated to page " + std::to_string(b));
}

void MovePage(int a, int b) {
  if (!ValidPage(a) || !ValidPage(b) || a == b) return;
  MovePageGadgets(a, b);
  if (g_env.movePageLines) g_env.movePageLines(a, b);
  PageTable[b] = PageTable[a];
  // Must follow the copy: from here on a's name survives only in b's record, where the log line
  // takes it from.
  ResetPageData(PageTable[a]);
  LogSystem("Page " + std::to_string(a) + " (" + PageTable[b].name + ") Moved to page " + std::to_string(b));
}

// ---- the page dialog's actions ----

bool ApplyPageRecord(int page, const PAGEDATA& edited) {
  if (!ValidPage(page)) return false;
  const std::string& file = edited.background;
  if (!file.empty() && !IsNoneText(file) && !FileExistsApp(file)) {
    ShowMessageBox("Background file\nDoes not exist!", kMbStyleOk);
    return false;
  }
  PageTable[page] = edited;
  MarkConfigModified();
  PageListChanged();
  RedrawCurrentPage();
  return true;
}

int FindEmptyPageAfter(int d) {
  for (int h = d + 1; h <= kMaxPages - 1; ++h)
    if (!PageHasGadgets(h)) return h;
  return 0;
}

bool DuplicateShownPageTo(int d) {
  if (d < 1 || d > kMaxPages - 1) return false;
  if (PageHasGadgets(d)) {
    if (ShowMessageBox("Dest. Page (" + std::to_string(d) + ")\nIs not Empty\nShuffle to make space?", kMbStyleYesno) !=
        kMbResultYes)
      return false;
    const int hole = FindEmptyPageAfter(d);
    if (hole == 0) {
      ShowMessageBox("Unable to duplicate\nto the specified page", kMbStyleOk);
      return false;
    }
    // Works from the hole downwards, so each page moves onto one that has just been vacated. With
    // d = 3 and page 6 the first without instruments, 5 goes to 6, 4 to 5 and 3 to 4, which leaves
    // 3 free. Counting upwards would pile the pages onto each other.
    for (int v = hole - 1; v >= d; --v) {
      MovePage(v, v + 1);
      // DuplicatePage below copies from CurrentPage, so the selection has to follow the page on
      // show when that page is moved. This also covers d being the page on show: its content then
      // sits on d + 1 and is copied back to d.
      if (v == CurrentPage) SelectPageShown(v + 1);
    }
  }
  DuplicatePage(CurrentPage, d);
  SelectPageShown(d);
  MarkConfigModified();
  return true;
}
