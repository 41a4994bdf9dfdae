// Text-list files: lists of existing paths read from line-based text (playlists, M3U files and the
// "PlayList" registry value), and written back.
//
// Entries are separated by "\n"; lines starting with "#" are comments; empty lines are skipped;
// nothing is trimmed. Only entries naming an existing file or folder are kept; nothing is reported.
#pragma once

#include <functional>
#include <string>
#include <vector>

typedef std::vector<std::string> FileList;

// Told each entry that is left out because nothing of that name exists (comments and empty
// lines are not entries).
typedef std::function<void(const std::string& entry)> FileListSkipHandler;

// Appends the entries of `text` that exist, each tried as base + entry, then as entry alone;
// true when the list is non-empty afterwards (entries it held before count).
bool ParseFileList(FileList& list, const std::string& base, const std::string& text,
                   const FileListSkipHandler& onSkipped = nullptr);
// Reads the text file `path` (lines of at most 2022 characters; a longer line ends the reading)
// and parses it with the folder of `path` (up to its last backslash) as base.
bool ReadFileList(FileList& list, const char* path, const FileListSkipHandler& onSkipped = nullptr);
// Writes every entry followed by a line break; a file that cannot be created is left alone.
void WriteFileList(const FileList& list, const char* path);
// Appends each entry followed by "\n" (the form of the "PlayList" value).
void JoinFileList(const FileList& list, std::string& text);

void AddFileListEntry(FileList& list, const std::string& entry);
std::string GetFileListEntry(const FileList& list, size_t index);
size_t GetFileListCount(const FileList& list);
void RemoveFileListEntry(FileList& list, size_t index);
