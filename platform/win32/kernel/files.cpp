// File and folder operations on mapped paths, with Windows' answers and error codes.
//
//   1. full paths and attributes
//   2. delete, move, copy
//   3. folders and the current folder
#include <windows.h>

#include <lumivale/paths.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/win32/kernel/file_util.h"

using platform::ErrorFromErrno;
using platform::MapPath;
using platform::MissingPathError;

namespace {

// True for names such as "docs\" or "a/", and false for an empty string; callers use it to treat a
// trailing separator as naming a folder.
bool EndsWithSeparator(const char* path) {
  size_t n = std::strlen(path);
  return n > 0 && (path[n - 1] == '\\' || path[n - 1] == '/');
}

// Windows has no "read-only" permission on a folder entry: a file is read-only when
// its owner may not write it.
bool IsReadOnly(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

// Uses lstat, so a dangling symbolic link still counts as an existing target.
bool Exists(const std::string& linuxPath) {
  struct stat st;
  return lstat(linuxPath.c_str(), &st) == 0;
}

// Also returned from the DWORD functions, where FALSE reads as 0, the Win32 failure value for a
// length.
BOOL Fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

// Error for a failed lookup of `linuxPath` (errno from stat/open).
DWORD LookupError(int err, const std::string& linuxPath) {
  // A missing entry is split into file-not-found or path-not-found by whether its folder exists.
  if (err == ENOENT) return MissingPathError(linuxPath);
  // ENOTDIR means a component of the path is a file, which Windows reports as a path that was not
  // found.
  if (err == ENOTDIR) return ERROR_PATH_NOT_FOUND;
  return ErrorFromErrno(err);
}

// Copies the bytes of one file to a new one; `exclusive` refuses an existing target. The copy
// takes the source's attributes (a read-only source gives a read-only copy, as on Windows),
// and with `keepTime` its last-write time too (a move to another volume).
DWORD CopyBytes(const std::string& from, const std::string& to, bool exclusive, bool keepTime = false) {
  // O_CLOEXEC keeps the descriptor out of child processes.
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return LookupError(errno, from);
  struct stat st;
  fstat(in, &st);
  // O_EXCL makes the open itself fail with EEXIST if the target exists, even one created after a
  // caller's check; O_TRUNC otherwise empties an existing target before writing.
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
  int out = open(to.c_str(), flags, st.st_mode & 07777);
  if (out < 0) {
    int err = errno;
    close(in);
    // EEXIST only comes from O_EXCL; RenameNoReplace turns ERROR_FILE_EXISTS into
    // ERROR_ALREADY_EXISTS.
    return err == EEXIST ? DWORD(ERROR_FILE_EXISTS) : LookupError(err, to);
  }
  char buf[65536];
  DWORD result = ERROR_SUCCESS;
  for (;;) {
    // Reads in chunks of up to 64 KiB; a return of 0 is the end of the source.
    ssize_t n = read(in, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      result = ERROR_CANTREAD;
      break;
    }
    // A write may be partial: if a 65536-byte chunk writes 40000, the next call writes the
    // remaining 25536 from buf + 40000.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buf + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      // A write that returns 0 counts as a failure, so the loop cannot spin without progress.
      if (w <= 0) {
        result = ERROR_CANTWRITE;
        break;
      }
      done += w;
    }
    // Carries the inner loop's failure out of the outer read loop.
    if (result != ERROR_SUCCESS) break;
  }
  close(in);
  if (result == ERROR_SUCCESS) fchmod(out, st.st_mode & 07777);  // an existing target keeps its own mode otherwise
  if (result == ERROR_SUCCESS && keepTime) {
    // Sets the target's access and last-write times to the source's.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    futimens(out, times);
  }
  // An error from close, such as a delayed write failure, also fails the copy.
  if (close(out) != 0 && result == ERROR_SUCCESS) result = ERROR_CANTWRITE;
  // On any failure the target is removed, so no partial copy is left behind.
  if (result != ERROR_SUCCESS) unlink(to.c_str());
  return result;
}

// rename() that never replaces an existing target (POSIX rename would).
DWORD RenameNoReplace(const std::string& from, const std::string& to) {
  // RENAME_NOREPLACE makes the kernel refuse an existing target in the same step as the rename.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return ERROR_SUCCESS;
  int err = errno;
  if (err == EEXIST) return ERROR_ALREADY_EXISTS;
  struct stat st;
  // The source is checked only after a failure, so a missing source is reported against the source
  // and not the target.
  if (lstat(from.c_str(), &st) != 0) return LookupError(errno, from);
  if (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) {
    // File systems without the no-replace flag: link() refuses an existing target.
    if (!S_ISDIR(st.st_mode)) {
      // On success both names refer to the file; removing the old name completes the move.
      if (link(from.c_str(), to.c_str()) == 0) {
        unlink(from.c_str());
        return ERROR_SUCCESS;
      }
      if (errno == EEXIST) return ERROR_ALREADY_EXISTS;
    }
    // Folders, and files that link could not handle, fall back to checking for the target and then
    // renaming.
    if (Exists(to)) return ERROR_ALREADY_EXISTS;
    if (rename(from.c_str(), to.c_str()) == 0) return ERROR_SUCCESS;
    return LookupError(errno, to);
  }
  if (err == EXDEV && S_ISREG(st.st_mode)) {
    // Another volume: Windows moves a file by copying it.
    DWORD copied = CopyBytes(from, to, true, true);
    // Only a regular file is moved across volumes: it is copied exclusively with its times kept,
    // and then the source is unlinked.
    if (copied == ERROR_FILE_EXISTS) return ERROR_ALREADY_EXISTS;
    if (copied != ERROR_SUCCESS) return copied;
    unlink(from.c_str());
    return ERROR_SUCCESS;
  }
  // This also covers symbolic links and other entries that are not regular files.
  if (err == EXDEV) return ERROR_NOT_SAME_DEVICE;  // a folder is not moved to another volume
  return LookupError(err, to);
}

// For example, "dir\Readme.TXT" gives "Readme.TXT", and a name with no separator is returned
// whole.
std::string LastComponent(const char* path) {
  std::string p = path;
  size_t cut = p.find_last_of("\\/");
  return cut == std::string::npos ? p : p.substr(cut + 1);
}

}  // namespace

// ---- 1. full paths and attributes ----

DWORD GetFullPathNameA(LPCSTR lpFileName, DWORD nBufferLength, LPSTR lpBuffer, LPSTR* lpFilePart) {
  // The file part is cleared first, so it is null on every failure path.
  if (lpFilePart) *lpFilePart = nullptr;
  if (!lpFileName) return Fail(ERROR_INVALID_PARAMETER);
  if (!*lpFileName) return Fail(ERROR_INVALID_NAME);
  // The path is resolved as text only, so the entry need not exist and the caller's spelling is
  // kept.
  std::string full = platform::ToWindowsPath(platform::ResolvePath(lpFileName, false));
  // A name such as "docs\" keeps its trailing separator in the result.
  if (EndsWithSeparator(lpFileName) && full.back() != '\\') full += '\\';
  DWORD n = platform::CopyPathOut(full, lpBuffer, nBufferLength);
  // CopyPathOut returns full.size() only when the path was copied, so the pointer always lies
  // inside the caller's buffer; a folder path ending in '\' gets no file part.
  if (n == full.size() && lpFilePart && full.back() != '\\') *lpFilePart = lpBuffer + full.find_last_of('\\') + 1;
  return n;
}

DWORD GetFileAttributesA(LPCSTR lpFileName) {
  // A null name is an invalid parameter; an empty name is a path not found.
  if (!lpFileName || !*lpFileName) {
    SetLastError(lpFileName ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_PARAMETER);
    return INVALID_FILE_ATTRIBUTES;
  }
  std::string path = MapPath(lpFileName);
  struct stat st;
  // stat follows symbolic links, so the attributes are those of the link's target.
  if (stat(path.c_str(), &st) != 0) {
    SetLastError(LookupError(errno, path));
    return INVALID_FILE_ATTRIBUTES;
  }
  // A name such as "file.txt\" treats a file as a folder and is refused.
  if (EndsWithSeparator(lpFileName) && !S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_FILE_ATTRIBUTES;
  }
  // For example, a file with mode 0444 gives ARCHIVE | READONLY.
  DWORD attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if (IsReadOnly(st)) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes;
}

// ---- 2. delete, move, copy ----

BOOL DeleteFileA(LPCSTR lpFileName) {
  if (!lpFileName) return Fail(ERROR_INVALID_PARAMETER);
  std::string path = MapPath(lpFileName);
  struct stat st;
  // lstat means a symbolic link is itself deleted, never its target, whatever the target's mode.
  if (path.empty() || lstat(path.c_str(), &st) != 0) return Fail(path.empty() ? ERROR_PATH_NOT_FOUND : LookupError(errno, path));
  // Folders and read-only regular files give access denied, as on Windows.
  if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && IsReadOnly(st))) return Fail(ERROR_ACCESS_DENIED);
  if (unlink(path.c_str()) != 0) return Fail(LookupError(errno, path));
  return TRUE;
}

BOOL MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName) {
  if (!lpExistingFileName || !lpNewFileName) return Fail(ERROR_INVALID_PARAMETER);
  std::string from = MapPath(lpExistingFileName);
  std::string to = MapPath(lpNewFileName);
  if (from.empty() || to.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  struct stat st;
  // The source is checked before any rename, so a missing source is reported against its own path.
  if (lstat(from.c_str(), &st) != 0) return Fail(LookupError(errno, from));
  if (from == to) {
    // Same entry under another spelling: only the letter case changes.
    std::string wanted = LastComponent(lpNewFileName);
    // Both names map to one entry: the target is that entry's folder joined to the new name's last
    // component as the caller typed it.
    std::string target = to.substr(0, to.find_last_of('/') + 1) + wanted;
    // When the spelling is unchanged, success is returned without touching the file.
    if (target == from) return TRUE;
    if (rename(from.c_str(), target.c_str()) != 0) return Fail(LookupError(errno, target));
    return TRUE;
  }
  // Distinct paths are never replaced: an existing target fails with ERROR_ALREADY_EXISTS.
  DWORD err = RenameNoReplace(from, to);
  return err == ERROR_SUCCESS ? TRUE : Fail(err);
}

BOOL CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists) {
  if (!lpExistingFileName || !lpNewFileName) return Fail(ERROR_INVALID_PARAMETER);
  std::string from = MapPath(lpExistingFileName);
  std::string to = MapPath(lpNewFileName);
  struct stat st;
  if (from.empty() || stat(from.c_str(), &st) != 0) return Fail(from.empty() ? ERROR_PATH_NOT_FOUND : LookupError(errno, from));
  // A folder cannot be copied.
  if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  struct stat target;
  if (stat(to.c_str(), &target) == 0) {
    // This fails early; O_EXCL in CopyBytes also catches a target that appears after this check.
    if (bFailIfExists) return Fail(ERROR_FILE_EXISTS);
    if (S_ISDIR(target.st_mode) || IsReadOnly(target)) return Fail(ERROR_ACCESS_DENIED);
    // The same device and inode mean one file under two names, and O_TRUNC would empty the source
    // before it is read.
    if (target.st_dev == st.st_dev && target.st_ino == st.st_ino) return Fail(ERROR_SHARING_VIOLATION);
  }
  DWORD err = CopyBytes(from, to, bFailIfExists != FALSE);
  return err == ERROR_SUCCESS ? TRUE : Fail(err);
}

// ---- 3. folders and the current folder ----

BOOL CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES) {
  if (!lpPathName) return Fail(ERROR_INVALID_PARAMETER);
  std::string path = MapPath(lpPathName);
  if (path.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  // The mode 0755 is further reduced by the process umask.
  if (mkdir(path.c_str(), 0755) != 0) {
    int err = errno;
    // EEXIST is reported whether the existing entry is a file or a folder.
    if (err == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
    // A missing parent is always path-not-found here, without asking MissingPathError.
    return Fail(err == ENOENT || err == ENOTDIR ? DWORD(ERROR_PATH_NOT_FOUND) : ErrorFromErrno(err));
  }
  return TRUE;
}

BOOL RemoveDirectoryA(LPCSTR lpPathName) {
  if (!lpPathName) return Fail(ERROR_INVALID_PARAMETER);
  std::string path = MapPath(lpPathName);
  if (path.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  if (rmdir(path.c_str()) != 0) {
    int err = errno;
    // A name that is not a folder gives ERROR_DIRECTORY.
    if (err == ENOTDIR) return Fail(ERROR_DIRECTORY);
    // POSIX lets rmdir report a non-empty folder as EEXIST or ENOTEMPTY; only EEXIST is mapped
    // here, and the other goes through LookupError.
    return Fail(err == EEXIST ? DWORD(ERROR_DIR_NOT_EMPTY) : LookupError(err, path));
  }
  return TRUE;
}

DWORD GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer) {
  // The current folder is "." resolved as text, returned by the CopyPathOut length convention.
  std::string cwd = platform::ToWindowsPath(platform::ResolvePath(".", false));
  return platform::CopyPathOut(cwd, lpBuffer, nBufferLength);
}

BOOL SetCurrentDirectoryA(LPCSTR lpPathName) {
  if (!lpPathName) return Fail(ERROR_INVALID_PARAMETER);
  std::string path = MapPath(lpPathName);
  // Unlike the other calls, an empty mapped path gives ERROR_INVALID_NAME here.
  if (path.empty()) return Fail(ERROR_INVALID_NAME);
  if (chdir(path.c_str()) != 0) {
    int err = errno;
    return Fail(err == ENOTDIR ? DWORD(ERROR_DIRECTORY) : LookupError(err, path));
  }
  return TRUE;
}
