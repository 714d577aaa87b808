// The pre-battle handlers of the officer panels: the preparation menu (tab 0 of the story
// mode) with its equipment and bodyguard pages, and the equipment view (tab 6). Each returns
// 9 when left with cancel or 4 when player 2 joined.
#pragma once

int RunPreparationMenu(int player);
int RunEquipPanel(int player);
int RunGuardPanel(int player);
int RunEquipmentView(int player);

// Options show (1) or hide (0) one after another every fourth frame; frames run until done.
void ShowPreparationMenu(int show);
// Opens an option (the others leave, it rises) or closes it again (it returns, the others
// come back, the status panel with them).
void OpenPreparationOption(int option, int player, int open);
// Highlights entry n of the equipment view: the weapon card for 0, the item card of slot
// n - 1 otherwise (closed when that slot is empty).
void ShowEquipmentDetail(int n, int player);
