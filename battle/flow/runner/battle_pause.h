// The pause screen between two frames of the battle loop: the music quietened and the effects
// stopped; in a duel the frozen frame blinks its pause label until the pausing player presses
// again; otherwise the versus result or the pre-battle screen runs as the pause menu.
#pragma once

// 0 resume; 1 quit (battle flag 0x80 set); 2 or 3 a versus or challenge pause choice.
int RunBattlePause();
// Which player paused (0 or 1), for the pre-battle screen.
int GetPausingPlayer();
