// The sound file harness's findings: a RIFF WAVE file whose samples hold Ogg page headers reads as
// WAVE, and the Ogg reader refuses it with its line (the decoder's own 8-byte leak on that failure
// is in libvorbisfile, listed in fuzz/lsan.supp); an Ogg file with broken Vorbis headers is refused
// by the DirectShow graph (libsndfile's own leak on that failure is listed there too).
#include "engine/core/Log.h"
#include "engine/sound/DirectShowObject.h"
#include "engine/sound/SoundRead.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(SoundFileReplay, WaveWithOggPagesReadsAsWaveAndIsRefusedAsOgg) {
  const std::string path = std::string(LUMIVALE_FUZZ_CASES) + "/sound_file_wave_with_ogg_pages.wav";
  CWaveSoundRead wave;
  ASSERT_EQ(wave.Open(0, path.c_str()), S_OK);
  EXPECT_EQ(wave.GetFormat().nChannels, 2);
  std::vector<BYTE> buffer(4096);
  UINT read = 0;
  EXPECT_EQ(wave.Read(UINT(buffer.size()), buffer.data(), &read), S_OK);
  EXPECT_GT(read, 0u);
  wave.Close();

  COggSoundRead ogg;
  EXPECT_EQ(ogg.Open(0, path.c_str()), E_FAIL);
  EXPECT_NE(GetProgramLog()->GetText().find("CCOggSoundRead::Open error: ov_open returned"), std::string::npos);
  EXPECT_EQ(ogg.Read(UINT(buffer.size()), buffer.data(), &read), E_FAIL);
}

TEST(SoundFileReplay, OggWithBrokenVorbisHeadersIsRefusedByTheGraph) {
  const std::string path = std::string(LUMIVALE_FUZZ_CASES) + "/sound_file_ogg_broken_vorbis_headers.ogg";
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  {
    DirectShowObject graph;
    ASSERT_TRUE(graph.Init());
    EXPECT_FALSE(graph.RenderFile(path.c_str()));
    EXPECT_NE(GetProgramLog()->GetText().find("m_pGraphBuilder->RenderFile FAILED: 80040265\n"), std::string::npos);
  }
  COggSoundRead ogg;
  EXPECT_EQ(ogg.Open(0, path.c_str()), E_FAIL);
  CoUninitialize();
}

}  // namespace
