// The music player (see MusicPlayer.h).
//
//   1. MusicTrack       dispatch of each operation to the track's back end
//   2. BASS binding     loading "bass.dll", its 16 entry points and the plug-ins
//   3. tracks           AddTrack, AddPlaylist
//   4. command machine  Play, Stop, PlayNext, Update, volume and mute
#include "engine/sound/MusicPlayer.h"

#include "engine/core/Log.h"
#include "engine/sound/DirectShowObject.h"
#include "engine/sound/DirectSound.h"
#include "engine/sound/OggStream.h"
#include "engine/sound/SoundObject.h"
#include "engine/sound/filelist/FileList.h"

#include <algorithm>

namespace {
constexpr DWORD kBassGlobalStreamVolume = 5;
constexpr DWORD kBassSampleLoop = 4;
constexpr unsigned long long kBassNoBytes = ~0ull;
}  // namespace

// ---- 1. MusicTrack ----

MusicTrack::~MusicTrack() {
  Stop();
  delete m_pSoundObject;
  delete m_pDirectShowObject;
  if (m_pOggStream) {
    m_pOggStream->Close();
    delete m_pOggStream;
  }
  if (m_hBassStream && m_pBass->StreamFree) m_pBass->StreamFree(m_hBassStream);
}

void MusicTrack::Play(bool loop) {
  if (m_pSoundObject) {
    m_pSoundObject->PlayBuffer(loop);
  } else if (m_pDirectShowObject) {
    m_pDirectShowObject->Play(loop);
  } else if (m_pOggStream) {
    m_pOggStream->Play(loop);
  } else if (m_hBassStream) {
    m_pBass->ChannelFlags(m_hBassStream, loop ? kBassSampleLoop : 0, kBassSampleLoop);
    m_pBass->ChannelPlay(m_hBassStream, TRUE);
  }
}

void MusicTrack::Stop() {
  if (m_pSoundObject)
    m_pSoundObject->Stop();
  else if (m_pDirectShowObject)
    m_pDirectShowObject->Stop();
  else if (m_pOggStream)
    m_pOggStream->Stop();
  else if (m_hBassStream)
    m_pBass->ChannelStop(m_hBassStream);
}

void MusicTrack::SetVolume(int percent) {
  int v = percent;
  if (m_nRangeLow != 0 || m_nRangeHigh != 100)
    v = int(float(m_nRangeLow) + float(m_nRangeHigh - m_nRangeLow) * (float(percent) * 0.01f));
  m_nVolume = v;
  if (m_pSoundObject) {
    m_pSoundObject->SetVolume(unsigned(v));
  } else if (m_pDirectShowObject) {
    m_pDirectShowObject->SetVolume(v);
  } else if (m_pOggStream) {
    m_pOggStream->SetVolume(v);  // stored only while the stream is muted
  } else if (m_hBassStream) {
    if (m_pBass->muted)
      m_pBass->savedVolume = DWORD(v * 100);
    else
      m_pBass->SetConfig(kBassGlobalStreamVolume, DWORD(v * 100));
  }
}

void MusicTrack::ToggleMute() {
  if (m_pSoundObject)
    m_pSoundObject->ToggleMute();
  else if (m_pDirectShowObject)
    m_pDirectShowObject->ToggleMute();
  else if (m_pOggStream)
    m_pOggStream->ToggleMute();
  // BASS tracks share one global volume: the player mutes it once (CMusicPlayer::ToggleMute).
}

bool MusicTrack::IsPlaying() {
  if (m_pSoundObject) return m_pSoundObject->IsPlaying();
  if (m_pDirectShowObject) return m_pDirectShowObject->IsPlaying();
  if (m_pOggStream) return m_pOggStream->IsPlaying();
  if (m_hBassStream) return m_pBass->ChannelIsActive(m_hBassStream) == 1;
  return false;
}

bool MusicTrack::HasFailed() {
  if (m_pDirectShowObject) return m_pDirectShowObject->HasFailed();
  return m_pOggStream && m_pOggStream->HasFailed();
}

float MusicTrack::GetPosition() {
  if (m_pSoundObject) return 0.0f;
  if (m_pDirectShowObject) return m_pDirectShowObject->GetPosition();
  if (m_pOggStream) return m_pOggStream->GetPosition();
  if (m_hBassStream) {
    const BassApi::QWORD bytes = m_pBass->ChannelGetPosition(m_hBassStream, 0);
    if (bytes == kBassNoBytes) return 0.0f;
    const double seconds = m_pBass->ChannelBytes2Seconds(m_hBassStream, bytes);
    return seconds > 0.0 ? float(seconds) : 0.0f;
  }
  return 0.0f;
}

float MusicTrack::GetLength() {
  if (m_pSoundObject) return m_pSoundObject->GetDuration();
  if (m_pDirectShowObject) return m_pDirectShowObject->GetLength();
  if (m_pOggStream) return m_pOggStream->GetLength();
  if (m_hBassStream) {
    const BassApi::QWORD bytes = m_pBass->ChannelGetLength(m_hBassStream, 0);
    if (bytes == kBassNoBytes) return 0.0f;
    const double seconds = m_pBass->ChannelBytes2Seconds(m_hBassStream, bytes);
    return seconds > 0.0 ? float(seconds) : 0.0f;
  }
  return 0.0f;
}

// ---- 2. BASS binding ----

CMusicPlayer::CMusicPlayer() : m_FadeInTimer(GetGlobalTimer(), 1.0f), m_FadeOutTimer(GetGlobalTimer(), 1.0f) {
  m_FadeInTimer.SetTime(0.0f);
  m_FadeOutTimer.SetTime(0.0f);
  LoadBass();
}

template <class F>
static void Bind(HMODULE module, const char* name, F*& slot) {
  slot = reinterpret_cast<F*>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

void CMusicPlayer::LoadBass() {
  m_hBass = LoadLibraryA("bass.dll");
  if (!m_hBass) {
    LogMessage("Loading bass library FAILED!\n");
    return;
  }
  BassApi& b = m_Bass;
  Bind(m_hBass, "BASS_Init", b.Init);
  Bind(m_hBass, "BASS_Free", b.Free);
  Bind(m_hBass, "BASS_SetConfig", b.SetConfig);
  Bind(m_hBass, "BASS_GetConfig", b.GetConfig);
  Bind(m_hBass, "BASS_GetVersion", b.GetVersion);
  Bind(m_hBass, "BASS_StreamCreateFile", b.StreamCreateFile);
  Bind(m_hBass, "BASS_StreamFree", b.StreamFree);
  Bind(m_hBass, "BASS_ChannelPlay", b.ChannelPlay);
  Bind(m_hBass, "BASS_ChannelStop", b.ChannelStop);
  Bind(m_hBass, "BASS_ErrorGetCode", b.ErrorGetCode);
  Bind(m_hBass, "BASS_ChannelIsActive", b.ChannelIsActive);
  Bind(m_hBass, "BASS_ChannelFlags", b.ChannelFlags);
  Bind(m_hBass, "BASS_PluginLoad", b.PluginLoad);
  Bind(m_hBass, "BASS_ChannelGetPosition", b.ChannelGetPosition);
  Bind(m_hBass, "BASS_ChannelBytes2Seconds", b.ChannelBytes2Seconds);
  Bind(m_hBass, "BASS_ChannelGetLength", b.ChannelGetLength);
  const bool complete = b.Init && b.Free && b.SetConfig && b.GetConfig && b.GetVersion && b.StreamCreateFile &&
                        b.StreamFree && b.ChannelPlay && b.ChannelStop && b.ErrorGetCode && b.ChannelIsActive &&
                        b.ChannelFlags && b.ChannelGetPosition && b.ChannelBytes2Seconds && b.ChannelGetLength;
  if (!complete) {
    if (b.GetVersion) LogMessage("Can't use bass library %x\n", unsigned(b.GetVersion()));
    return;
  }
  m_bBassUsable = true;
  LogMessage("Using bass library %x\n", unsigned(b.GetVersion()));
  if (!b.Init(-1, 44100, 0, nullptr, nullptr)) {
    LogMessage("Bass init FAILED with error: %d!\n", b.ErrorGetCode());
    m_bBassUsable = false;
  }
  if (!b.PluginLoad) {
    LogMessage("Bass: no BASS_PluginLoad function found!\n");
    return;
  }
  for (const char* plugin : {"basswma.dll", "bassmidi.dll", "bassflac.dll", "bass_aac.dll"})
    if (!b.PluginLoad(plugin, 0)) LogMessage("Bass: FAILED to load %s with error: %d!\n", plugin, b.ErrorGetCode());
}

CMusicPlayer::~CMusicPlayer() {
  Stop(false);
  for (MusicTrack* track : m_Tracks) delete track;
  m_Tracks.clear();
  if (m_bBassUsable) {
    m_Bass.Free();
    FreeLibrary(m_hBass);
    m_hBass = nullptr;
  }
}

// ---- 3. tracks ----

bool CMusicPlayer::AddTrack(const char* name, int type, int low, int high) {
  if (!name) return false;
  auto* track = new MusicTrack(&m_Bass);
  bool bound = false;
  if (m_bBassUsable) {
    DWORD handle = 0;
    HMODULE module = GetModuleHandleA(nullptr);
    if (HRSRC info = FindResourceA(module, name, RT_RCDATA)) {
      HGLOBAL resource = LoadResource(module, info);
      const void* data = resource ? LockResource(resource) : nullptr;
      if (!data) {
        LogMessage("  CMusicPlayer::AddTrack::LockResource error: returned NULL\n");
        delete track;
        return false;
      }
      handle = m_Bass.StreamCreateFile(TRUE, data, 0, SizeofResource(module, info), 0);
    }
    if (!handle) handle = m_Bass.StreamCreateFile(FALSE, name, 0, 0, 0);
    if (!handle) {
      LogMessage("BASS_StreamCreateFile FAILED with error: %d!\n", m_Bass.ErrorGetCode());
    } else {
      track->m_hBassStream = handle;
      bound = true;
    }
  }
  if (!bound) {
    if (type == 2) {
      auto* graph = new DirectShowObject;
      track->m_pDirectShowObject = graph;
      bound = graph->Init() && graph->RenderFile(name);
    } else if (type == 1) {
      auto* stream = new COggStream;
      track->m_pOggStream = stream;
      bound = stream->Init() && stream->Open(name);
    } else {
      auto* sound = new SoundObject;
      track->m_pSoundObject = sound;
      bound = SUCCEEDED(sound->Create(name, type, false, false));
    }
    if (!bound) {
      delete track;  // stops and destroys the partly built back end
      return false;
    }
  }
  track->SetRange(low, high);
  track->SetVolume(0);
  m_Tracks.push_back(track);
  return true;
}

bool CMusicPlayer::AddPlaylist(const char* path, int low, int high) {
  FileList list;
  ReadFileList(list, path,
               [](const std::string& entry) { LogMessage("Music: playlist entry not found: %s\n", entry.c_str()); });
  if (list.empty()) return false;
  size_t added = 0;
  for (const std::string& entry : list) {
    const bool ogg = entry.size() >= 3 && entry.compare(entry.size() - 3, 3, "ogg") == 0;
    if (AddTrack(entry.c_str(), ogg ? 1 : 2, low, high)) ++added;
  }
  if (added == 0) LogMessage("Music: no playable track in the playlist\n");
  return true;
}

// ---- 4. command machine ----

void CMusicPlayer::Push(int code, int interrupt) {
  if (interrupt) {
    m_Queue.erase(std::remove_if(m_Queue.begin(), m_Queue.end(), [](const MusicCommand& c) { return !c.interrupt; }),
                  m_Queue.end());
  }
  m_Queue.push_back(MusicCommand{code, interrupt});
  m_bFrontIsInterrupt = !m_Queue.empty() && m_Queue.front().interrupt == 1;
}

void CMusicPlayer::Play(bool loop, bool fade) {
  m_nFailedInARow = 0;
  PlaySequence(loop, fade);
}

void CMusicPlayer::PlaySequence(bool loop, bool fade) {
  if (m_Tracks.empty()) {
    Update();
    return;
  }
  if (m_nCurrentTrack == -1) m_nCurrentTrack = 0;
  m_bLoop = loop;
  m_bFade = fade;
  Push(11, 1);
  static const std::vector<int> kFadeLoop = {4, 2, 7, 5, 10};
  static const std::vector<int> kFadeOnce = {4, 1, 7, 5, 10, 6, 4, 0, 8};
  static const std::vector<int> kLoop = {4, 2, 5};
  static const std::vector<int> kOnce = {4, 1, 5, 9, 0, 8};
  const std::vector<int>& codes = fade ? (loop ? kFadeLoop : kFadeOnce) : (loop ? kLoop : kOnce);
  for (int code : codes) Push(code, 0);
  Update();
}

void CMusicPlayer::Stop(bool fade) {
  if (m_nState != 9 && m_nState != 10) return;
  Push(11, 1);
  if (fade) {
    Push(6, 0);
    Push(4, 0);
  }
  Push(0, 0);
  Update();
}

void CMusicPlayer::PlayNext(bool loop, bool fade) {
  if (m_nCurrentTrack == -1) m_nCurrentTrack = 0;
  m_bLoop = loop;
  m_bFade = fade;
  Push(11, 1);
  if (m_nPlayingTrack != -1 && m_Tracks[size_t(m_nPlayingTrack)]->IsPlaying()) Stop(fade);
  Push(8, 0);
  Update();
}

void CMusicPlayer::Carry(int code) {
  MusicTrack* playing = m_nPlayingTrack >= 0 ? m_Tracks[size_t(m_nPlayingTrack)] : nullptr;
  switch (code) {
    case 0:
      if (playing) playing->Stop();
      m_nPlayingTrack = -1;
      m_nState = 11;
      break;
    case 1:
    case 2:
      m_nPlayingTrack = m_nCurrentTrack;
      m_Tracks[size_t(m_nPlayingTrack)]->Play(code == 2);
      m_nState = 11;
      break;
    case 4:
      if (playing) playing->SetVolume(int(m_nVolumeOff));
      m_nState = 11;
      break;
    case 5:
      if (playing) playing->SetVolume(int(m_nVolumeOn));
      m_nState = 11;
      break;
    case 6:
      m_FadeOutTimer.SetTime(0.0f);
      break;
    case 7:
      m_FadeInTimer.SetTime(0.0f);
      break;
    case 8:
      m_nCurrentTrack = m_nCurrentTrack + 1 >= int(m_Tracks.size()) ? 0 : m_nCurrentTrack + 1;
      if (!m_Tracks.empty() && m_nFailedInARow >= m_Tracks.size()) {
        // Every track failed in a row: restarting them would only fail again, for ever.
        LogMessage("Music: no playable track in the playlist\n");
        m_Queue.clear();
        m_bFrontIsInterrupt = false;
        m_nState = 11;
      } else if (m_Queue.empty()) {
        PlaySequence(m_bLoop, m_bFade);
      } else {
        m_nState = 11;
      }
      break;
    case 9:
    case 10:
      break;  // waits: the state stays until its condition is met
    default:
      m_nState = 11;
      break;
  }
}

void CMusicPlayer::Update() {
  if (m_nCurrentTrack == -1) return;
  for (;;) {
    if (!m_bFrontIsInterrupt) {
      if (m_nState != 11) {
        if (m_nState == 9 && (m_nPlayingTrack == -1 || !m_Tracks[size_t(m_nPlayingTrack)]->IsPlaying())) {
          if (m_nPlayingTrack != -1 && m_Tracks[size_t(m_nPlayingTrack)]->HasFailed())
            ++m_nFailedInARow;
          else
            m_nFailedInARow = 0;
          m_nState = 11;
        }
        break;
      }
      if (m_Queue.empty()) break;
    }
    if (m_Queue.empty()) break;
    const MusicCommand command = m_Queue.front();
    m_Queue.erase(m_Queue.begin());
    m_bFrontIsInterrupt = !m_Queue.empty() && m_Queue.front().interrupt == 1;
    m_nState = command.code;
    Carry(command.code);
  }
  MusicTrack* playing = m_nPlayingTrack >= 0 ? m_Tracks[size_t(m_nPlayingTrack)] : nullptr;
  if (m_nState == 10) {
    if (!playing || !playing->IsPlaying())
      m_nState = 11;
    else if (playing->GetPosition() > playing->GetLength() - m_fFadeOutTime)
      m_nState = 11;
  }
  if (m_nState == 7 && playing) {
    const float t = float(m_FadeInTimer.GetTime());
    const float e = t / m_fFadeInTime;
    if (t >= m_fFadeInTime)
      m_nState = 11;
    else
      playing->SetVolume(int(float(m_nVolumeOff) * (1.0f - e) + float(m_nVolumeOn) * e));
  }
  if (m_nState == 6 && playing) {
    const float t = float(m_FadeOutTimer.GetTime());
    const float e = 1.0f - t / m_fFadeOutTime;
    if (t >= m_fFadeOutTime)
      m_nState = 11;
    else
      playing->SetVolume(int(float(m_nVolumeOff) * (1.0f - e) + float(m_nVolumeOn) * e));
  }
}

void CMusicPlayer::SetVolume(unsigned percent) {
  m_nVolumeOn = percent;
  if (m_nPlayingTrack >= 0) m_Tracks[size_t(m_nPlayingTrack)]->SetVolume(int(percent));
}

void CMusicPlayer::ToggleMute() {
  for (MusicTrack* track : m_Tracks) track->ToggleMute();
  const bool anyBass = std::any_of(m_Tracks.begin(), m_Tracks.end(), [](MusicTrack* t) { return t->m_hBassStream; });
  if (!anyBass) return;
  // One global BASS volume: saved and zeroed once, restored once, however many BASS tracks.
  if (m_Bass.muted) {
    m_Bass.muted = false;
    m_Bass.SetConfig(kBassGlobalStreamVolume, m_Bass.savedVolume);
  } else {
    m_Bass.savedVolume = m_Bass.GetConfig(kBassGlobalStreamVolume);
    m_Bass.SetConfig(kBassGlobalStreamVolume, 0);
    m_Bass.muted = true;
  }
}

void CMusicPlayer::Reset() {
  Stop(false);
  m_FadeInTimer.SetTime(0.0f);
}
