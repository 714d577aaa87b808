// Drawing of the preparation menu's options, the equipment page (slot list and item
// catalogue) and the bodyguard page, and where their moving parts lie.
#pragma once

// The option's label position now (design coordinates).
int GetPreparationOptionX(int option);
int GetPreparationOptionY(int option);
// The pages' slide positions: the slot list's and the catalogue's x, the bodyguard page's y.
int GetEquipSlotListX();
int GetItemCatalogueX();
int GetGuardPanelY();
// The cell widths of a slot's name while an item flies in: the old name's and the new one's.
void GetEquipFlightCells(int progress, int* oldCell, int* newCell);

// The display blocks (game heap) go; the next draw builds them again.
void FreePreparationDrawing();
