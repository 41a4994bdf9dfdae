#include "engine/sound/filelist/FileList.h"

#include <windows.h>

#include <lumivale/paths.h>

#include "platform/dshow/regular_file.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include <cstdio>
#include <cstring>

namespace {

bool Exists(const std::string& name) { return GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

bool ParseFileList(FileList& list, const std::string& base, const std::string& text,
                   const FileListSkipHandler& onSkipped) {
  std::vector<std::string> pieces;
  boost::algorithm::split(pieces, text, boost::algorithm::is_any_of("\n"));
  for (const std::string& piece : pieces) {
    if (piece.empty() || piece[0] == '#') continue;
    const std::string joined = base + piece;
    if (Exists(joined))
      list.push_back(joined);
    else if (Exists(piece))
      list.push_back(piece);
    else if (onSkipped)
      onSkipped(piece);
  }
  return !list.empty();
}

bool ReadFileList(FileList& list, const char* path, const FileListSkipHandler& onSkipped) {
  std::string text;
  std::string base;
  if (path) {
    const char* slash = std::strrchr(path, '\\');
    if (slash) base.assign(path, size_t(slash - path) + 1);
    // Only a regular file is read: a FIFO would block, a device never end.
    if (FILE* file = platform::dshow::OpenRegularStream(platform::MapPath(path), "r")) {
      // Read as a text file: a line written with CR LF ends the same as one with LF alone. Room for a
      // line of 2022 characters, its CR LF and the terminator.
      char line[2025];
      while (std::fgets(line, sizeof line, file)) {
        size_t length = std::strlen(line);
        if (length > 0 && line[length - 1] == '\n') {
          line[--length] = 0;
          if (length > 0 && line[length - 1] == '\r') line[--length] = 0;
        }
        if (length > 2022) break;  // a longer line ends the reading
        text.append(line, length);
        text += "\n";
      }
      std::fclose(file);
    }
  }
  return ParseFileList(list, base, text, onSkipped);
}

void WriteFileList(const FileList& list, const char* path) {
  if (!path) return;
  FILE* file = std::fopen(platform::MapPath(path).c_str(), "w");
  if (!file) return;
  for (const std::string& entry : list) {
    std::fprintf(file, "%s\n", entry.c_str());
    std::fflush(file);
  }
  std::fclose(file);
}

void JoinFileList(const FileList& list, std::string& text) {
  for (const std::string& entry : list) {
    text += entry;
    text += "\n";
  }
}

void AddFileListEntry(FileList& list, const std::string& entry) { list.push_back(entry); }

std::string GetFileListEntry(const FileList& list, size_t index) {
  return index < list.size() ? list[index] : std::string();
}

size_t GetFileListCount(const FileList& list) { return list.size(); }

void RemoveFileListEntry(FileList& list, size_t index) {
  if (index < list.size()) list.erase(list.begin() + std::ptrdiff_t(index));
}
