// The record of calls to stand-ins, for tests: the stand-ins in every folder's pending.cpp
// note their calls here and answer what a test chose. Nothing is kept unless a test turns
// the recording on, so the program's memory stays flat.
#pragma once
#include <string>
#include <vector>

// Turns the recording on or off (off at start).
void RecordStandInCalls(bool on);
// Called by a stand-in: appends its call, while the recording is on.
void NoteStandInCall(const std::string& name);
// The calls noted since the last ClearStandIns, in the order they were made.
std::vector<std::string>& StandInCalls();
// The value a stand-in answers: 0 unless a test set another.
int StandInResult(const std::string& name);
void SetStandInResult(const std::string& name, int value);
// Forgets the noted calls and the chosen answers.
void ClearStandIns();
