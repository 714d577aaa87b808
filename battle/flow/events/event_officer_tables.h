// The event scripts' per-officer tables: the camera track or motion index an officer's events
// use, by selector and mount class (officer numbers 0..47; 47 and numbers outside give 0).
#pragma once

// selector 0 or 3: row 0 for mount class 0, row 1 for 1, 70 for 2; selector 1: row 2;
// selector 2: row 3; any other selector is its own answer.
int SelectOfficerTrack(int selector, int officer, int mountClass);
// The same with a flag (0 row 0, 1 row 1) in place of the mount class.
int SelectOfficerMotion(int selector, int officer, int flag);
