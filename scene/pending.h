// Stand-in for the scene player.
#pragma once
int PlaySceneSequence();
