// Neutral stand-ins until the sound subsystem exists: there are no sound objects and no music player.
#include "player/PendingEngine.h"

int ToggleSoundsMute() { return 0; }

void ToggleMusicMute(CMusicPlayer* /*player*/) {}
