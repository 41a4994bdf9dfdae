// Sound files: the same bytes opened as RIFF WAVE (mmio), as Ogg Vorbis, each read to its end,
// rewound and read a little again, and rendered by the DirectShow graph (libsndfile).
// Two headers choose what the readers are given instead of a plain file:
//   "#fifo\n"          the name is a FIFO (every reader refuses it without waiting for a writer);
//   "#name NAME\n..."  the rest is written under NAME in a folder of its own (long and non-ASCII
//                      names on every reader's path; '/' in NAME separates folders).
#include "engine/sound/DirectShowObject.h"
#include "engine/sound/SoundRead.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

bool Starts(const std::string& text, const char* head) { return text.compare(0, std::strlen(head), head) == 0; }

// Makes the folders of `relative` below `root` (each component at most 255 bytes, as the file
// system allows), listing them in `made`; false when the name cannot be made. Names are kept to
// 1024 bytes and 16 folders: long enough for every length limit of the readers, short enough that
// building and walking the folders does not become the work.
bool MakeFolders(const std::string& root, const std::string& relative, std::vector<std::string>& made) {
  if (relative.size() > 1024 || std::count(relative.begin(), relative.end(), '/') > 16) return false;
  std::string at = root;
  size_t start = 0;
  for (size_t slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', start)) {
    const std::string part = relative.substr(start, slash - start);
    if (part.empty() || part.size() > 255 || part == "." || part == "..") return false;
    at += "/" + part;
    if (mkdir(at.c_str(), 0700) == 0) made.push_back(at);
    start = slash + 1;
  }
  const std::string last = relative.substr(start);
  return !last.empty() && last.size() <= 255 && last != "." && last != "..";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("LUMIVALE_SOUND_BACKEND", "null", 0);  // the graph's device: no output needed
  CoInitialize(nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string root = "/tmp/lumivale_fuzz_sound_" + std::to_string(getpid());
  static const bool made = mkdir(root.c_str(), 0700) == 0 || errno == EEXIST;
  if (!made) return 0;
  std::string input(reinterpret_cast<const char*>(data), size);
  std::string path = root + "/sound";
  std::string bytes = input;
  const bool fifo = Starts(input, "#fifo\n");
  std::vector<std::string> folders;
  if (Starts(input, "#name ")) {
    const size_t end = input.find('\n');
    std::string name = input.substr(6, end == std::string::npos ? std::string::npos : end - 6);
    for (char& c : name)
      if (c == '\0') c = '_';
    if (!MakeFolders(root, name, folders)) {
      for (auto it = folders.rbegin(); it != folders.rend(); ++it) rmdir(it->c_str());
      return 0;
    }
    path = root + "/" + name;
    bytes = end == std::string::npos ? std::string() : input.substr(end + 1);
  }
  if (fifo) {
    unlink(path.c_str());
    if (mkfifo(path.c_str(), 0600) != 0) return 0;
  } else {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  {
    CWaveSoundRead wave;
    ReadAll(wave, path);
  }
  {
    COggSoundRead ogg;
    ReadAll(ogg, path);
  }
  {
    DirectShowObject graph;
    if (graph.Init() && graph.RenderFile(path.c_str())) graph.GetLength();
  }
  std::remove(path.c_str());
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) rmdir(it->c_str());
  return 0;
}
