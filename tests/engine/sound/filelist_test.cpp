// Text lists: base folders, comments, carriage returns, long lines and the skip callback.
#include "engine/sound/filelist/FileList.h"

#include <gtest/gtest.h>

#include <lumivale/paths.h>

#include "support/test_env.h"

#include <cstdlib>
#include <fstream>

namespace {

// Creates a one-byte file at the host path that MapPath gives for a Windows path, so the list
// reader's existence check finds it; its folder must already exist.
void Touch(const std::string& windowsPath) { std::ofstream(platform::MapPath(windowsPath.c_str())) << "x"; }

// The #EXTM3U and #EXTINF lines are skipped as comments. A bare name is resolved against the
// list's own folder, a full path is kept as written, and a name with no file is handed to the
// callback instead of the list.
TEST(FileList, M3uEntriesRelativeToTheListOrAbsolute) {
  std::system(("mkdir -p '" + testenv::Home() + "/c/Lists' '" + testenv::Home() + "/c/Music'").c_str());
  Touch("C:\\Lists\\Song.mp3");
  Touch("C:\\Music\\b.ogg");
  std::ofstream(platform::MapPath("C:\\Lists\\list.m3u"))
      << "#EXTM3U\n#EXTINF:123,Title\nSong.mp3\nC:\\Music\\b.ogg\nGone.mp3\n";
  FileList list;
  std::vector<std::string> skipped;
  EXPECT_TRUE(ReadFileList(list, "C:\\Lists\\list.m3u", [&](const std::string& e) { skipped.push_back(e); }));
  EXPECT_EQ(list, (FileList{"C:\\Lists\\Song.mp3", "C:\\Music\\b.ogg"}));
  EXPECT_EQ(skipped, (std::vector<std::string>{"Gone.mp3"}));
}

// A list written on Windows: the file is read as text, so CR LF ends a line as LF does; a blank CR LF
// line is an empty line, and a 2022-character line before its CR LF does not end the reading.
TEST(FileList, CrLfLinesNameTheirEntriesWithoutTheCarriageReturn) {
  std::system(("mkdir -p '" + testenv::Home() + "/c/Lists'").c_str());
  Touch("C:\\Lists\\one.wav");
  Touch("C:\\Lists\\two.wav");
  // Binary mode writes the CR LF bytes unchanged; the '#' plus 2021 'y' make a 2022-character
  // comment line.
  std::ofstream(platform::MapPath("C:\\Lists\\win.m3u"), std::ios::binary)
      << "#EXTM3U\r\none.wav\r\n\r\nmissing.wav\r\n#" << std::string(2021, 'y') << "\r\ntwo.wav\r\n";
  FileList list;
  std::vector<std::string> skipped;
  EXPECT_TRUE(ReadFileList(list, "C:\\Lists\\win.m3u", [&](const std::string& e) { skipped.push_back(e); }));
  EXPECT_EQ(list, (FileList{"C:\\Lists\\one.wav", "C:\\Lists\\two.wav"}));
  EXPECT_EQ(skipped, (std::vector<std::string>{"missing.wav"})) << "the blank line is no entry";
}

// Parsing text directly keeps a trailing CR in the name, so "a.ogg\r" matches no file. The results
// fit "the list holds any entry afterwards": with text that is empty, {"x"} still gives true.
TEST(FileList, ParsingTable) {
  std::system(("mkdir -p '" + testenv::Home() + "/c/Music'").c_str());
  Touch("C:\\Music\\a.ogg");
  struct Case {
    const char* what;
    FileList before;
    std::string text;
    FileList after;
    bool result;
  } cases[] = {
      {"full paths kept", {}, "C:\\Music\\a.ogg\nC:\\Music\\gone.ogg\n", {"C:\\Music\\a.ogg"}, true},
      {"carriage return names no file", {}, "C:\\Music\\a.ogg\r\n", {}, false},
      {"empty text, empty list", {}, "", {}, false},
      {"empty text, list held entries", {"x"}, "", {"x"}, true},
      {"comments and blanks", {}, "#C:\\Music\\a.ogg\n\n\n", {}, false},
  };
  for (const Case& c : cases) {
    FileList list = c.before;
    EXPECT_EQ(ParseFileList(list, "", c.text), c.result) << c.what;
    EXPECT_EQ(list, c.after) << c.what;
  }
}

// The 2022-character comment is passed over, but the 2023-character line ends the reading. The
// b.ogg after it is never read, and the call still returns true.
TEST(FileList, ALineOf2023CharactersEndsTheReading) {
  std::system(("mkdir -p '" + testenv::Home() + "/c/Music'").c_str());
  Touch("C:\\Music\\a.ogg");
  Touch("C:\\Music\\b.ogg");
  std::ofstream(platform::MapPath("C:\\Music\\long.txt"))
      << "a.ogg\n#" << std::string(2021, 'y') << "\nb.ogg\n" << std::string(2023, 'z') << "\nb.ogg\n";
  FileList list;
  EXPECT_TRUE(ReadFileList(list, "C:\\Music\\long.txt"));
  EXPECT_EQ(list, (FileList{"C:\\Music\\a.ogg", "C:\\Music\\b.ogg"})) << "2022 characters still count";
}

// Removing index 1 shifts c.ogg down to index 1. Joining ends every entry with LF, and the written
// file holds exactly the joined text.
TEST(FileList, WriteJoinAndEdit) {
  FileList list{"C:\\a.ogg", "C:\\b.mp3", "C:\\c.ogg"};
  RemoveFileListEntry(list, 1);
  EXPECT_EQ(GetFileListCount(list), 2u);
  EXPECT_EQ(GetFileListEntry(list, 1), "C:\\c.ogg");
  std::string text;
  JoinFileList(list, text);
  EXPECT_EQ(text, "C:\\a.ogg\nC:\\c.ogg\n");
  WriteFileList(list, "C:\\out.txt");
  std::ifstream in(platform::MapPath("C:\\out.txt"));
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all, text);
  WriteFileList(list, "C:\\no\\such\\folder\\out.txt");  // left alone, no report
}

}  // namespace
