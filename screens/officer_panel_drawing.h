// Drawing of the officer status panel (the officer page and the equipment page) and of the
// weapon and item cards, with the few texts whose form depends on the values.
#pragma once
#include <string>

// Merit steps left to the top rank as the officer page prints them: "%3d", or "MAX".
std::string FormatMeritStepsLeft(int meritRank);
// Experience to the next weapon level: "%5d", or "    -" when there is none.
std::string FormatExpToNext(int exp);
// The skin image of an item kind's mark: 56 for kind 0, 55 for kind 1, -1 (none) otherwise.
int GetItemKindMark(int kind);
// Where the pages lie now (design x): the officer page and the equipment page.
int GetStatusMainPageX();
int GetStatusEquipmentPageX();

// The display blocks (game heap) go; the next draw builds them again.
void FreeOfficerPanelDrawing();
