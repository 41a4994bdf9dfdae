// Sound readers: WAV through mmio (refusals, extra format bytes, short reads, a data chunk longer
// than the file) and Ogg Vorbis from a file or memory (format, chunked reads, the end).
#include "engine/sound/SoundRead.h"

#include "engine/core/Log.h"

#include <gtest/gtest.h>

#include "engine/sound/sound_fixtures.h"
#include "support/test_env.h"
#include "support/log_mark.h"

#include <cstring>

namespace {

using testlog::LogHas;

std::string Path(const char* name) { return testenv::Home() + "/" + name; }

// Four bytes, least significant first, as RIFF sizes are stored: 5000 becomes 0x88 0x13 0 0.
std::string Le32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

// A RIFF WAVE with the given "fmt " body and data bytes; the data chunk claims `claimed` bytes.
std::string Riff(const std::string& fmt, const std::string& data, uint32_t claimed) {
  // An odd fmt body gets one zero pad byte, as RIFF chunks start on even offsets. The data chunk's
  // size field holds `claimed` whatever number of bytes follows, and the RIFF size counts
  // everything after its own field.
  std::string body = "WAVEfmt " + Le32(uint32_t(fmt.size())) + fmt + (fmt.size() % 2 ? std::string(1, '\0') : "") +
                     "data" + Le32(claimed) + data;
  return "RIFF" + Le32(uint32_t(body.size())) + body;
}

// The 16-byte PCMWAVEFORMAT layout: the tag, one channel, 8000 Hz, 16000 bytes a second, 2-byte
// blocks and 16 bits.
std::string PcmFmt(uint16_t tag = 1) {
  std::string f;
  auto put16 = [&](uint16_t v) { f += char(v), f += char(v >> 8); };
  put16(tag);
  put16(1);
  f += Le32(8000);
  f += Le32(16000);
  put16(2);
  put16(16);
  return f;
}

TEST(WaveReader, ReadsPcmAndShrinksToTheEnd) {
  const std::vector<int16_t> samples = soundfix::Tone(440, 0.1, 8000, 1);  // 1600 bytes
  CWaveSoundRead reader;
  ASSERT_EQ(reader.Open(0, soundfix::WriteWav(Path("a.wav"), samples, 8000, 1).c_str()), S_OK);
  // GetSize is what is left to read: 1600 now, 1600 - 1000 = 600 after the first read, and the
  // full 1600 again after Reset.
  EXPECT_EQ(reader.GetSize(), 1600u);
  const WAVEFORMATEX f = reader.GetFormat();
  EXPECT_EQ(f.nSamplesPerSec, 8000u);
  EXPECT_EQ(f.nBlockAlign, 2);
  EXPECT_EQ(f.cbSize, 0);
  std::vector<BYTE> bytes(1000);
  UINT read = 0;
  ASSERT_EQ(reader.Read(1000, bytes.data(), &read), S_OK);
  EXPECT_EQ(read, 1000u);
  EXPECT_EQ(std::memcmp(bytes.data(), samples.data(), 1000), 0);
  EXPECT_EQ(reader.GetSize(), 600u);
  ASSERT_EQ(reader.Read(1000, bytes.data(), &read), S_OK);
  EXPECT_EQ(read, 600u) << "only the bytes left";
  // At the end a read still succeeds, with 0 bytes.
  ASSERT_EQ(reader.Read(1000, bytes.data(), &read), S_OK);
  EXPECT_EQ(read, 0u);
  ASSERT_EQ(reader.Reset(), S_OK);
  EXPECT_EQ(reader.GetSize(), 1600u);
}

TEST(WaveReader, BrokenFilesAreRefusedWithTheirLines) {
  // Each case writes over the same file. "short fmt" keeps 14 of the 16 PCM bytes. In "no fmt" and
  // "no data" the RIFF size counts "WAVE" plus the chunks written: 4 + 8 = 12 and 4 + 8 + 16 = 28.
  const std::string pcm = PcmFmt();
  const std::string data(64, '\x11');
  struct Case {
    const char* what;
    std::string bytes;
    const char* line;
  } cases[] = {
      {"empty", "", "  ReadMMIO error: mmioDescend returned 109\n"},
      {"not WAVE", "RIFF" + Le32(4) + "AVI ", "  ReadMMIO error: not RIFF/WAVE format\n"},
      {"no fmt", "RIFF" + Le32(12) + "WAVEdata" + Le32(0), "  ReadMMIO error: mmioDescend (MMIO_FINDCHUNK) returned 109\n"},
      {"short fmt", Riff(pcm.substr(0, 14), data, 64), "  ReadMMIO error: ckIn.cksize < size of PCMWAVEFORMAT\n"},
      {"no data", "RIFF" + Le32(28) + "WAVEfmt " + Le32(16) + pcm, "  WaveStartDataRead error: mmioDescend returned 109\n"},
  };
  for (const Case& c : cases) {
    CWaveSoundRead reader;
    EXPECT_EQ(reader.Open(0, soundfix::WriteBytes(Path("broken.wav"), c.bytes).c_str()), E_FAIL) << c.what;
    EXPECT_TRUE(LogHas(c.line)) << c.what;
  }
  CWaveSoundRead reader;
  // A missing file fails already at mmioOpen.
  EXPECT_EQ(reader.Open(0, Path("missing.wav").c_str()), E_FAIL);
  EXPECT_TRUE(LogHas("  WaveOpenFile error: mmioOpen returned NULL\n"));
}

TEST(WaveReader, DataChunkLongerThanTheFileFailsAtItsEnd) {
  CWaveSoundRead reader;
  ASSERT_EQ(reader.Open(0, soundfix::WriteBytes(Path("long.wav"), Riff(PcmFmt(), std::string(100, 'x'), 5000)).c_str()),
            S_OK);
  // GetSize trusts the header's 5000 though only 100 bytes follow; the read then fails at the end
  // of the file and sets read from 7 back to 0, so no partial count is reported.
  EXPECT_EQ(reader.GetSize(), 5000u);
  std::vector<BYTE> bytes(5000);
  UINT read = 7;
  EXPECT_EQ(reader.Read(5000, bytes.data(), &read), E_FAIL);
  EXPECT_EQ(read, 0u);
  EXPECT_TRUE(LogHas("  WaveReadFile error: mmioinfoIn.pchNext == mmioinfoIn.pchEndRead\n"));
}

TEST(WaveReader, NonPcmKeepsExtraBytesButHandsOutEighteen) {
  // The 16 PCM-layout bytes with tag 0x11, then cbSize 2 (low byte first) and two extra bytes, 20
  // bytes in all.
  std::string fmt = PcmFmt(0x11) + std::string{2, 0} + "\xAB\xCD";
  CWaveSoundRead reader;
  ASSERT_EQ(reader.Open(0, soundfix::WriteBytes(Path("adpcm.wav"), Riff(fmt, std::string(8, 'x'), 8)).c_str()), S_OK);
  ASSERT_NE(reader.GetFormatBlock(), nullptr);
  EXPECT_EQ(reader.GetFormatBlock()->cbSize, 2);
  // The block keeps the extra bytes just after the 18-byte WAVEFORMATEX, while GetFormat returns
  // only those 18 bytes.
  EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(reader.GetFormatBlock()) + 18, "\xAB\xCD", 2), 0);
  EXPECT_EQ(reader.GetFormat().wFormatTag, 0x11);
}

TEST(OggReader, DecodesFilesInChunksToTheEnd) {
  const std::vector<int16_t> tone = soundfix::Tone(440, 1.0, 44100, 2);
  const std::string path = soundfix::WriteEncoded(Path("t.ogg"), "ogg", tone, 44100, 2);
  ASSERT_FALSE(path.empty());
  COggSoundRead reader;
  ASSERT_EQ(reader.Open(0, path.c_str()), S_OK);
  const WAVEFORMATEX f = reader.GetFormat();
  EXPECT_EQ(f.nBlockAlign, 4);
  // One second of 16-bit stereo at 44100 Hz is 44100 x 4 = 176400 bytes, which GetSize reports
  // before any decoding.
  EXPECT_EQ(f.nAvgBytesPerSec, 176400u);
  EXPECT_EQ(reader.GetSize(), 176400u);
  EXPECT_NEAR(reader.GetTotalTime(), 1.0, 0.01);
  std::vector<BYTE> bytes(40960);
  UINT read = 0;
  ASSERT_EQ(reader.Read(40960, bytes.data(), &read), S_OK);
  EXPECT_EQ(read, 40960u);
  // Reads in 40960-byte chunks until a read fails or returns nothing; the chunks must add up to
  // the whole 176400.
  DWORD total = read;
  while (reader.Read(40960, bytes.data(), &read) == S_OK && read > 0) total += read;
  EXPECT_EQ(total, 176400u);
  EXPECT_EQ(reader.GetDataRemaining(), 0u);
  ASSERT_EQ(reader.Reset(), S_OK);
  // GetDataRemaining counts frames, not bytes: after Reset it is 176400 / 4 = 44100.
  EXPECT_EQ(reader.GetDataRemaining(), 44100u);
  EXPECT_EQ(reader.Close(), S_OK);
  EXPECT_EQ(reader.Close(), S_OK) << "a second close does nothing";
}

TEST(OggReader, RefusalsAreLogged) {
  COggSoundRead reader;
  EXPECT_EQ(reader.Open(0, Path("missing.ogg").c_str()), E_FAIL);
  // An empty path fails at fopen just as a missing file does; a text file opens but is refused by
  // ov_open.
  EXPECT_EQ(reader.Open(0, ""), E_FAIL);
  EXPECT_TRUE(LogHas("  CCOggSoundRead::Open error: fopen call failed\n"));
  EXPECT_EQ(reader.Open(0, soundfix::WriteBytes(Path("text.ogg"), "not an ogg stream at all").c_str()), E_FAIL);
  EXPECT_TRUE(LogHas("  CCOggSoundRead::Open error: ov_open returned -132\n"));
}

}  // namespace
