#pragma once
// The system's warning sound, heard over a full-screen game without a window
// of the program's own (warning_sound_linux.cpp, warning_sound_windows.cpp).

// Starts the sound and returns at once.
void playWarningSound();
