// Stand-ins for the few interfaces of subsystems that are not built yet (sound objects and the music
// player). Each goes away when its subsystem provides the real one:
//   SoundLoadingProgressHandler  -> SoundObject::CLoadingProgressHandler
//   ToggleSoundsMute             -> the sound subsystem's function over its sound list
//   ToggleMusicMute              -> CMusicPlayer::ToggleMute
#pragma once

class CMusicPlayer;
class SoundObject;

// Told after each piece of sound data is read (both numbers are 0).
class SoundLoadingProgressHandler {
public:
  virtual int OnLoadingProgress(unsigned done, unsigned total) = 0;

protected:
  ~SoundLoadingProgressHandler() = default;
};

// Flips the mute state of every sound object; returns how many there are (none yet).
int ToggleSoundsMute();
// Flips the mute state of every track of the music player (there is none yet).
void ToggleMusicMute(CMusicPlayer* player);
