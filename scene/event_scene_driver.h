// The scene driver: turns the script engine into something a mode can play. It carves the
// caller's memory into the resource registry and the two script contexts, opens the scene
// resource file, runs a start script, and then offers the frame's operations. Main thread only.
#pragma once
#include <cstdint>

inline constexpr std::uint32_t kSceneRegistryUnits = 0x18000;  // 1.5 MiB at the block's start
inline constexpr const char* kSceneResourcePath = ".\\media\\data\\etc\\resource.bin";

// 1 from a successful start on (an end leaves it), 0 before; the step counter: -1 before a
// start, 0 once the start script runs, then one more at each scene switch.
extern std::int32_t g_EventSceneActive;
extern std::int32_t g_EventSceneStep;

// block and pool2 lie in the game address space, their sizes in 16-byte units. 0, or -2 when
// the resource file cannot be opened, -3 when the start script cannot be prepared (the file is
// closed again and the objects made so far released). slotZeroValue, when not 0, goes into
// stack slot 0 of both machines; it is the game address of a record of slotZeroBytes bytes,
// the one block the scene's scripts may read and write with opcodes 54 and 55.
int StartEventScene(void* block, std::uint32_t blockUnits, void* pool2, std::uint32_t pool2Units,
                    std::int32_t startScript, std::int32_t slotZeroValue,
                    std::uint32_t slotZeroBytes = 0);
// Joins the worker, releases both object trees, closes the resource file and forgets the
// slot-0 record.
void EndEventScene();
// dt in seconds. 0 when a resource read failed since the last tick (the scene should end by
// its skip path), else 1.
int TickEventScene(float dt);
// Clears colour, depth and stencil and draws the current context's objects.
void DrawEventScene();
// How many times the scene has been drawn since the program started.
std::uint32_t CountEventSceneDraws();
// The scenes' own end of frame, which the application runs (EndAppSceneFrame): the packet
// lists executed, Present, the back buffer made the target again and cleared to black,
// default states, the window messages pumped. The screen harness's frame hook runs here as in
// FlipFrame.
void PresentEventSceneFrame();
int IsEventSceneFinished();
void JoinEventSceneWorker();
// The end of the scenes for the process (the application's final clean-up): the worker joined
// whatever the scene's state, a scene still playing ended, and the driver back to its state
// before the first start, so that a start after it begins clean.
void ShutdownEventScenes();
std::int32_t GetEventSceneStep();
