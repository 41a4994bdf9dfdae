// Opening a music file for reading only when it is a regular file, shared by every reader of music
// and lists (the graph, the Ogg and WAV readers, the text lists). A FIFO, a device or a folder
// named in a playlist would block a plain open (a FIFO waits for its writer) or feed endless
// bytes: the name is opened without waiting, checked, and only then read.
#pragma once

#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace dshow {

// HRESULT_FROM_WIN32(ERROR_BAD_FILE_TYPE): the name is there but is no regular file.
constexpr HRESULT kNotRegularFile = HRESULT(0x800700DEL);

// A descriptor open for reading on the regular file `path` (Linux path), or -1; `*notRegular`
// tells a name that exists but is no regular file from one that cannot be opened at all.
inline int OpenRegularFile(const std::string& path, bool* notRegular = nullptr) {
  if (notRegular) *notRegular = false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st;
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const int flags = regular ? ::fcntl(fd, F_GETFL) : -1;
  if (!regular || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    if (notRegular) *notRegular = !regular;
    ::close(fd);
    errno = regular ? errno : EINVAL;
    return -1;
  }
  return fd;
}

// The same as a stdio stream ("rb" or "r"), or null.
inline FILE* OpenRegularStream(const std::string& path, const char* mode, bool* notRegular = nullptr) {
  const int fd = OpenRegularFile(path, notRegular);
  if (fd < 0) return nullptr;
  FILE* file = ::fdopen(fd, mode);
  if (!file) ::close(fd);
  return file;
}

}  // namespace dshow
}  // namespace platform
