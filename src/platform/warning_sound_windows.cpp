#include "platform/warning_sound.h"

#include <windows.h>

#include <mmsystem.h>

// The sound the user chose for warnings, played by winmm without a window.
void playWarningSound() { PlaySoundW(L"SystemExclamation", nullptr, SND_ALIAS | SND_ASYNC | SND_NODEFAULT); }
