// Sound files: the same bytes opened as RIFF WAVE (mmio) and as Ogg Vorbis, each read to its end,
// rewound and read a little again.
#include "engine/sound/SoundRead.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

void ReadAll(CSoundRead& reader, const std::string& path) {
  if (FAILED(reader.Open(0, path.c_str()))) return;
  reader.GetFormat();
  reader.GetSize();
  std::vector<BYTE> buffer(4096);
  // Bounded: a header may claim far more data than the file holds.
  for (int pass = 0; pass < 2; ++pass) {
    for (int chunk = 0; chunk < 256; ++chunk) {
      UINT read = 0;
      if (FAILED(reader.Read(UINT(buffer.size()), buffer.data(), &read)) || read == 0) break;
      reader.GetDataRemaining();
    }
    if (FAILED(reader.Reset())) break;
  }
  reader.Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/lumivale_fuzz_sound_" + std::to_string(getpid());
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  {
    CWaveSoundRead wave;
    ReadAll(wave, path);
  }
  {
    COggSoundRead ogg;
    ReadAll(ogg, path);
  }
  std::remove(path.c_str());
  return 0;
}
