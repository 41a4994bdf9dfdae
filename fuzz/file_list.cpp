// Text lists of files (playlists, M3U files, the "PlayList" value): the bytes parsed as text with a
// base folder, and read as a list file; what was kept is joined and written back. Bytes that start
// with "#fifo\n" make the list file a FIFO: the reader refuses it without waiting for a writer.
#include "engine/sound/filelist/FileList.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include <lumivale/paths.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/lumivale_fuzz_list_" + std::to_string(getpid()) + ".m3u";
  const std::string text(reinterpret_cast<const char*>(data), size);
  FileList parsed;
  ParseFileList(parsed, "C:\\", text);
  std::string joined;
  JoinFileList(parsed, joined);
  if (text.compare(0, 6, "#fifo\n") == 0) {
    unlink(path.c_str());
    if (mkfifo(path.c_str(), 0600) != 0) return 0;
  } else {
    std::ofstream out(path, std::ios::binary);
    out << text;
  }
  FileList read;
  ReadFileList(read, platform::ToWindowsPath(path).c_str());
  std::remove(path.c_str());
  return 0;
}
