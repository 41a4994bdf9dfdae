// The scene's sounds: the listener's rolloff factor from tuning and the music list (the user's playlist
// or the built-in track at half level).
#include "player/scene/Lumivale.h"

#include "engine/core/SystemHelpers.h"
#include "engine/sound/DirectSound.h"
#include "engine/sound/MusicPlayer.h"
#include "engine/sound/filelist/FileList.h"
#include "engine/tuning/TuningControl.h"

void Lumivale::InitSounds() {
  CScreensaverApp::InitSounds();
  if (m_bSoundsReady) ApplySoundRolloff();
  if (!m_bMusicReady || !m_pMusicPlayer) return;

  if (GetIntSetting("UsePlaylist") != 0) {
    std::string text;
    RegReadString(HKEY_LOCAL_MACHINE, "Software\\Quenvardis\\" + m_strProductTitle, "PlayList", text, true);
    FileList entries;
    ParseFileList(entries, "", text);
    for (const std::string& entry : entries) {
      // Only a lower-case "ogg" ending is streamed as Ogg Vorbis; everything else goes to DirectShow.
      const bool ogg = entry.size() >= 3 && entry.compare(entry.size() - 3, 3, "ogg") == 0;
      m_pMusicPlayer->AddTrack(entry.c_str(), ogg ? 1 : 2, 0, 100);
    }
  } else {
    m_pMusicPlayer->AddTrack("music01.ogg", 1, 0, 100);
    if (MusicTrack* first = m_pMusicPlayer->GetFirstTrack()) first->SetRange(0, 50);
  }
}

void Lumivale::ApplySoundRolloff() {
  const float factor = *m_Tuning.Get("Sounds.RolloffFactor", 1.0f);
  // The sound layer logs a refused factor and keeps it as the current one either way.
  if (g_pDSListener) SetRolloffFactor(factor);
}
