// The music player with a stand-in "bass.dll": the binding's log lines, tracks through BASS and
// one mute state for the library's one global volume.
#include "engine/sound/MusicPlayer.h"

#include "engine/core/Log.h"

#include <gtest/gtest.h>

#include "platform/win32/kernel/module_table.h"

namespace {

// Stands for the library's one global volume; only option 5 of SetConfig writes it and only option
// 5 of GetConfig reads it.
DWORD g_volume = 0;
// Each created stream gets the next handle from 1 up, so no stream gets handle 0.
DWORD g_nextHandle = 1;

BOOL WINAPI Init(int, DWORD, DWORD, HWND, const GUID*) { return TRUE; }
BOOL WINAPI Free() { return TRUE; }
BOOL WINAPI SetConfig(DWORD option, DWORD value) {
  if (option == 5) g_volume = value;
  return TRUE;
}
DWORD WINAPI GetConfig(DWORD option) { return option == 5 ? g_volume : 0; }
// The player logs this value in hex without a prefix or leading zero, as "2041000".
DWORD WINAPI GetVersion() { return 0x02041000; }
DWORD WINAPI StreamCreateFile(BOOL, const void*, unsigned long long, unsigned long long, DWORD) { return g_nextHandle++; }
BOOL WINAPI StreamFree(DWORD) { return TRUE; }
BOOL WINAPI ChannelPlay(DWORD, BOOL) { return TRUE; }
BOOL WINAPI ChannelStop(DWORD) { return TRUE; }
// With PluginLoad returning 0 and this code fixed at 2, every plugin load fails and is logged with
// error 2.
int WINAPI ErrorGetCode() { return 2; }
DWORD WINAPI ChannelIsActive(DWORD) { return 1; }
DWORD WINAPI ChannelFlags(DWORD, DWORD flags, DWORD) { return flags; }
DWORD WINAPI PluginLoad(const char*, DWORD) { return 0; }
// An all-ones byte count is the −1 position; the track turns it into a position of 0.
unsigned long long WINAPI ChannelGetPosition(DWORD, DWORD) { return ~0ull; }
double WINAPI Bytes2Seconds(DWORD, unsigned long long) { return 0.0; }
unsigned long long WINAPI ChannelGetLength(DWORD, DWORD) { return 44100 * 4; }

// Binds each bass.dll export the player looks up to the local function of that name. It must run
// before a CMusicPlayer is made, since m_bBassUsable is checked right after construction.
void RegisterBass() {
  using platform::RegisterModuleProc;
  using platform::ToFarProc;
  RegisterModuleProc("bass.dll", "BASS_Init", ToFarProc(&Init));
  RegisterModuleProc("bass.dll", "BASS_Free", ToFarProc(&Free));
  RegisterModuleProc("bass.dll", "BASS_SetConfig", ToFarProc(&SetConfig));
  RegisterModuleProc("bass.dll", "BASS_GetConfig", ToFarProc(&GetConfig));
  RegisterModuleProc("bass.dll", "BASS_GetVersion", ToFarProc(&GetVersion));
  RegisterModuleProc("bass.dll", "BASS_StreamCreateFile", ToFarProc(&StreamCreateFile));
  RegisterModuleProc("bass.dll", "BASS_StreamFree", ToFarProc(&StreamFree));
  RegisterModuleProc("bass.dll", "BASS_ChannelPlay", ToFarProc(&ChannelPlay));
  RegisterModuleProc("bass.dll", "BASS_ChannelStop", ToFarProc(&ChannelStop));
  RegisterModuleProc("bass.dll", "BASS_ErrorGetCode", ToFarProc(&ErrorGetCode));
  RegisterModuleProc("bass.dll", "BASS_ChannelIsActive", ToFarProc(&ChannelIsActive));
  RegisterModuleProc("bass.dll", "BASS_ChannelFlags", ToFarProc(&ChannelFlags));
  RegisterModuleProc("bass.dll", "BASS_PluginLoad", ToFarProc(&PluginLoad));
  RegisterModuleProc("bass.dll", "BASS_ChannelGetPosition", ToFarProc(&ChannelGetPosition));
  RegisterModuleProc("bass.dll", "BASS_ChannelBytes2Seconds", ToFarProc(&Bytes2Seconds));
  RegisterModuleProc("bass.dll", "BASS_ChannelGetLength", ToFarProc(&ChannelGetLength));
}

TEST(MusicBass, BindingPluginsAndOneMuteForTheGlobalVolume) {
  RegisterBass();
  CMusicPlayer player;
  ASSERT_TRUE(player.m_bBassUsable);
  const std::string log = GetProgramLog()->GetText();
  EXPECT_NE(log.find("Using bass library 2041000\n"), std::string::npos);
  for (const char* plugin : {"basswma.dll", "bassmidi.dll", "bassflac.dll", "bass_aac.dll"})
    EXPECT_NE(log.find(std::string("Bass: FAILED to load ") + plugin + " with error: 2!\n"), std::string::npos);

  ASSERT_TRUE(player.AddTrack("C:\\Music\\a.wma", 2, 0, 100));
  ASSERT_TRUE(player.AddTrack("C:\\Music\\b.mid", 2, 0, 100));
  EXPECT_EQ(player.GetFirstTrack()->GetPosition(), 0.0f) << "a byte count of -1 gives 0";
  // Muting writes 0 to the global volume; a track volume set while muted is only stored, and
  // unmuting applies it. 30 on a track of range 0 to 100 comes back as 3000, not the 7000 held
  // before the mute.
  g_volume = 7000;
  player.ToggleMute();
  EXPECT_EQ(g_volume, 0u);
  player.GetFirstTrack()->SetVolume(30);
  EXPECT_EQ(g_volume, 0u) << "stored while muted";
  player.ToggleMute();
  EXPECT_EQ(g_volume, 3000u) << "the volume set while muted comes back, not 0";
}

}  // namespace
