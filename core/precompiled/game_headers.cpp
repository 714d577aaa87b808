// Carries the game folders' precompiled headers, which every game folder reuses: compiled once
// with the game's own settings.
