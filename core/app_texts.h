// Texts of the application window, as Shift-JIS bytes.
#pragma once

inline constexpr char kWindowTitle[] = "オルバンティド３";
inline constexpr char kWindowClassName[] = "VEMO-Saberline 4 Window Class";
