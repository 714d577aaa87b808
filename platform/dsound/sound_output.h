// Where the mixed sound goes, and the controls tests use on the headless mixer.
#pragma once
#include <cstdint>

#include "platform/dsound/dsound.h"

namespace platform::dsound {

// SDL's default playback device is the default; the headless form mixes only when a test asks
// (headless::Render). Takes effect for devices created afterwards.
void UseHeadlessOutput(bool headless);

// The rate the device mixes at (frames per second), 0 for a foreign object.
DWORD OutputRate(IDirectSound8* directSound);

// Pauses or resumes SDL's playback of a device (the mixer stands still while paused); the
// headless form ignores it.
void PauseOutput(IDirectSound8* directSound, bool paused);

namespace headless {

// Mixes the next `frames` output frames (stereo, interleaved) into `out` and advances every
// playing buffer, as SDL's callback does. Returns false for a device with an SDL output.
bool Render(IDirectSound8* directSound, std::int16_t* out, DWORD frames);

// Every secondary buffer of the device is lost: its contents are gone, Lock and Play fail with
// DSERR_BUFFERLOST until Restore, and playing buffers keep playing silence.
void LoseBuffers(IDirectSound8* directSound);

// After `succeeding` more successful Play calls on the device's buffers, the next one fails
// with DSERR_GENERIC; -1 turns it off.
void FailPlayAfter(IDirectSound8* directSound, int succeeding);

}  // namespace headless
}  // namespace platform::dsound
