// The virtual file system: folders in front of and behind the embedded resources, name matching,
// ownership of files, bounded reads; LoadStringsFile on top of it.
#include <gtest/gtest.h>

#include "engine/core/Log.h"
#include "engine/core/Storage.h"
#include "engine/core/SystemHelpers.h"
#include "support/test_env.h"

#include <lumivale/paths.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// A fresh folder under this process's home; Windows() is the path the storages are given.
struct TempFolder {
  fs::path path;
  explicit TempFolder(const std::string& name) : path(fs::path(testenv::Home()) / name) {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempFolder() { fs::remove_all(path); }
  std::string Windows() const { return platform::ToWindowsPath(path.string()); }
  void Write(const std::string& relative, const std::string& bytes) const {
    fs::create_directories((path / relative).parent_path());
    std::ofstream(path / relative, std::ios::binary) << bytes;
  }
};

std::string ReadAll(Storage::IStorageFile* file) {
  std::string bytes(file->Size(), '\0');
  if (!bytes.empty()) file->Read(&bytes[0], uint32_t(bytes.size()));
  return bytes;
}

// Opens `name` through the main storage and returns its bytes, or "<none>".
std::string OpenAndRead(const std::string& name) {
  Storage::CMainStorage* storage = Storage::GetMainStorage();
  Storage::IStorageFile* file = storage->Open(name);
  if (!file) return "<none>";
  std::string bytes = ReadAll(file);
  storage->Close(file);
  return bytes;
}

size_t Count(const std::vector<std::string>& names, const std::string& name) {
  return size_t(std::count(names.begin(), names.end(), name));
}

// Counts the files it destroys.
struct CountingDiskStorage : Storage::CDiskStorage {
  int closed = 0;
  void Close(Storage::IStorageFile* file) override {
    ++closed;
    CDiskStorage::Close(file);
  }
};

}  // namespace

TEST(Storage, MainStorageServesResourcesByAnyCase) {
  EXPECT_EQ(OpenAndRead("Basic.xml"), "<Effect Name=\"Basic\"/>\n");
  EXPECT_EQ(OpenAndRead("bAsIc.XmL"), "<Effect Name=\"Basic\"/>\n");
  EXPECT_EQ(OpenAndRead("Basic.xm"), "<none>");  // whole names only
  EXPECT_EQ(OpenAndRead("#205"), "numbered resource\n");
  EXPECT_EQ(OpenAndRead("205"), "<none>");
  EXPECT_EQ(OpenAndRead("108"), "<none>");  // not RCDATA
}

TEST(Storage, FrontFolderOverridesAResourceAndBackFolderOnlyAdds) {
  TempFolder front("front"), back("back");
  front.Write("basic.XML", "front copy");
  back.Write("Notes.txt", "back copy");
  back.Write("OnlyBehind.txt", "behind");
  Storage::CDiskStorage frontStorage, backStorage;
  frontStorage.SetRoot(front.Windows());
  backStorage.SetRoot(back.Windows());
  Storage::CMainStorage* storage = Storage::GetMainStorage();

  storage->AddStorage(&frontStorage, true);
  storage->AddStorage(&backStorage, false);
  EXPECT_EQ(OpenAndRead("Basic.xml"), "front copy");
  EXPECT_EQ(OpenAndRead("NOTES.TXT"), "resource notes\n");  // the resources come before the back folder
  EXPECT_EQ(OpenAndRead("onlybehind.txt"), "behind");

  storage->RemoveStorage(&backStorage);
  storage->RemoveStorage(&frontStorage);
  EXPECT_EQ(OpenAndRead("Basic.xml"), "<Effect Name=\"Basic\"/>\n");
  EXPECT_EQ(OpenAndRead("onlybehind.txt"), "<none>");
}

TEST(Storage, FindListsResourcesUpperCaseFoldersAsTheyAreAndDuplicatesTwice) {
  TempFolder folder("find");
  folder.Write("basic.xml", "x");
  folder.Write("Extra.Xml", "x");
  folder.Write("readme.txt", "x");
  fs::create_directories(folder.path / "Sub.xml");
  Storage::CDiskStorage disk;
  disk.SetRoot(folder.Windows());
  Storage::CMainStorage* storage = Storage::GetMainStorage();
  storage->AddStorage(&disk, true);

  std::vector<std::string> names{"kept"};
  EXPECT_TRUE(storage->Find(".*\\.xml", names));
  storage->RemoveStorage(&disk);

  EXPECT_EQ(names.front(), "kept");  // Find appends
  EXPECT_EQ(names.size(), 6u);
  for (const char* name : {"basic.xml", "Extra.Xml", "Sub.xml", "BASIC.XML", "WATER.XML"})
    EXPECT_EQ(Count(names, name), 1u) << name;
  // The folder is asked first, so its names come first.
  EXPECT_LT(std::find(names.begin(), names.end(), "Extra.Xml"), std::find(names.begin(), names.end(), "BASIC.XML"));
}

TEST(Storage, FindListsEveryResourceTypeWithNumericIdsAsDecimalText) {
  Storage::CResourceStorage resources;
  std::vector<std::string> names;
  EXPECT_TRUE(resources.Find("[0-9]+", names));
  for (const char* id : {"111", "205", "108", "201"}) EXPECT_EQ(Count(names, id), 1u) << id;
  EXPECT_EQ(resources.Open("205"), nullptr);

  names.clear();
  EXPECT_FALSE(resources.Find("nothing.*", names));
  EXPECT_TRUE(names.empty());
  EXPECT_TRUE(resources.Find("notes\\.TXT", names));  // case ignored, whole name
  EXPECT_EQ(names, std::vector<std::string>{"NOTES.TXT"});
  EXPECT_FALSE(resources.Find("notes", names));
}

TEST(Storage, FindOnFoldersWithoutMatchOrMissing) {
  TempFolder folder("nomatch");
  folder.Write("a.txt", "x");
  Storage::CDiskStorage disk;
  disk.SetRoot(folder.Windows());
  std::vector<std::string> names;
  EXPECT_TRUE(disk.Find(".*\\.xml", names));
  EXPECT_TRUE(names.empty());
  EXPECT_TRUE(disk.Find("\\.\\.?", names));  // the folder's own entries take part
  EXPECT_EQ(names.size(), 2u);

  disk.SetRoot(folder.Windows() + "\\missing");
  names.clear();
  EXPECT_FALSE(disk.Find(".*", names));
}

TEST(Storage, BadPatternIsLoggedAndFindsNothing) {
  TempFolder folder("badpattern");
  Storage::CDiskStorage disk;
  disk.SetRoot(folder.Windows());
  std::vector<std::string> names;
  EXPECT_TRUE(disk.Find("([", names));
  EXPECT_TRUE(names.empty());
  EXPECT_FALSE(Storage::GetMainStorage()->Find("*.xml", names));
  EXPECT_NE(GetProgramLog()->GetText().find("Error: bad file name pattern \"*.xml\".\n"), std::string::npos);
}

TEST(Storage, RemoveStorageDestroysItsFilesAndALaterCloseIsIgnored) {
  TempFolder folder("remove");
  folder.Write("held.txt", "held");
  CountingDiskStorage disk;
  disk.SetRoot(folder.Windows());
  Storage::CMainStorage* storage = Storage::GetMainStorage();
  storage->AddStorage(&disk, true);
  Storage::IStorageFile* held = storage->Open("HELD.TXT");
  Storage::IStorageFile* resource = storage->Open("notes.txt");
  ASSERT_NE(held, nullptr);
  ASSERT_NE(resource, nullptr);

  storage->RemoveStorage(&disk);
  EXPECT_EQ(disk.closed, 1);
  storage->Close(held);  // already destroyed: ignored
  EXPECT_EQ(disk.closed, 1);
  storage->RemoveStorage(&disk);  // not in the list: nothing changes
  EXPECT_EQ(ReadAll(resource), "resource notes\n");  // other storages' files stay open
  storage->Close(resource);
  storage->Close(nullptr);
}

TEST(Storage, ResourceGetDataIsTheResourcesOwnBytes) {
  HMODULE module = GetModuleHandleA(nullptr);
  HRSRC info = FindResourceA(module, "WATER.XML", RT_RCDATA);
  ASSERT_NE(info, nullptr);
  const char* own = static_cast<const char*>(LockResource(LoadResource(module, info)));

  Storage::CResourceStorage resources;
  Storage::IStorageFile* file = resources.Open("water.xml");
  ASSERT_NE(file, nullptr);
  const void* first = file->GetData(file->Size());
  EXPECT_EQ(first, own);
  file->Seek(8);
  const void* second = file->DataPtr(4);
  EXPECT_EQ(second, own + 8);
  EXPECT_EQ(file->Tell(), 8u);
  file->ReleaseData();
  EXPECT_EQ(memcmp(first, "<Effect", 7), 0);  // both pointers stay valid
  resources.Close(file);
}

TEST(Storage, DiskGetDataCopiesWithoutMovingThePosition) {
  TempFolder folder("data");
  folder.Write("data.bin", "0123456789");
  Storage::CDiskStorage disk;
  disk.SetRoot(folder.Windows());
  Storage::IStorageFile* file = disk.Open("data.bin");
  ASSERT_NE(file, nullptr);
  file->Seek(2);
  const char* first = static_cast<const char*>(file->GetData(3));
  EXPECT_EQ(std::string(first, 3), "234");
  EXPECT_EQ(file->Tell(), 2u);
  const char* second = static_cast<const char*>(file->DataPtr(12));  // past the end: what remains, then zeros
  EXPECT_EQ(std::string(second, 12), std::string("23456789\0\0\0\0", 12));
  EXPECT_EQ(file->Tell(), 2u);
  file->ReleaseData();
  file->ReleaseData();

  char buffer[16];
  memset(buffer, '#', sizeof buffer);
  file->Read(buffer, 16);  // near the end only what remains
  EXPECT_EQ(std::string(buffer, 9), "23456789#");
  EXPECT_EQ(file->Tell(), 10u);
  disk.Close(file);
}

TEST(Storage, ResourceReadAndSeekStopAtSize) {
  Storage::CResourceStorage resources;
  Storage::IStorageFile* file = resources.Open("Notes.txt");
  ASSERT_NE(file, nullptr);
  const uint32_t size = file->Size();
  ASSERT_EQ(size, 15u);
  char buffer[64];
  memset(buffer, '#', sizeof buffer);
  file->Seek(9);
  file->Read(buffer, 40);
  EXPECT_EQ(std::string(buffer, 7), "notes\n#");
  EXPECT_EQ(file->Tell(), size);
  file->Read(buffer, 10);  // at the end nothing more is copied
  EXPECT_EQ(buffer[0], 'n');
  file->Seek(size + 50);
  EXPECT_EQ(file->Tell(), size);
  resources.Close(file);
}

TEST(Storage, SetRootWithOrWithoutSeparatorAndCaseInsensitiveSubFolders) {
  TempFolder folder("root");
  folder.Write("sub/File.txt", "inside");
  Storage::CDiskStorage plain, separated;
  plain.SetRoot(folder.Windows());
  separated.SetRoot(folder.Windows() + "\\");
  EXPECT_EQ(plain.GetRoot(), separated.GetRoot());
  EXPECT_EQ(plain.GetRoot().back(), '\\');
  for (Storage::CDiskStorage* disk : {&plain, &separated}) {
    Storage::IStorageFile* file = disk->Open("SUB\\FILE.TXT");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ReadAll(file), "inside");
    disk->Close(file);
    EXPECT_EQ(disk->Open("sub\\missing.txt"), nullptr);
    EXPECT_EQ(disk->Open("sub"), nullptr);
  }
  Storage::CDiskStorage empty;
  empty.SetRoot("");
  EXPECT_EQ(empty.GetRoot(), "\\");
}

TEST(Storage, ModificationTimeComesFromTheFolder) {
  TempFolder folder("mtime");
  folder.Write("dated.txt", "x");
  fs::last_write_time(folder.path / "dated.txt",
                      fs::file_time_type::clock::now() - std::chrono::hours(24 * 365));
  Storage::CDiskStorage disk;
  disk.SetRoot(folder.Windows());
  int64_t seconds = disk.GetModificationTime("DATED.TXT");
  int64_t now = int64_t(std::time(nullptr));
  EXPECT_GT(seconds, now - 366 * 24 * 3600);
  EXPECT_LT(seconds, now - 364 * 24 * 3600);
  EXPECT_EQ(disk.GetModificationTime("missing.txt"), 0);

  Storage::CMainStorage* storage = Storage::GetMainStorage();
  EXPECT_EQ(storage->GetModificationTime("Basic.xml"), 0);  // resources cannot tell
  storage->AddStorage(&disk, false);
  EXPECT_EQ(storage->GetModificationTime("dated.txt"), seconds);
  storage->RemoveStorage(&disk);
}

TEST(StringsFile, SplitsAtEveryCarriageReturnAndLineFeed) {
  TempFolder folder("strings");
  folder.Write("Names.txt", "one\r\ntwo\r\n");
  folder.Write("Single.txt", "alone");
  folder.Write("Empty.txt", "");
  Storage::CDiskStorage disk;
  disk.SetRoot(folder.Windows());
  Storage::GetMainStorage()->AddStorage(&disk, true);

  std::vector<std::string> strings{"earlier"};
  LoadStringsFile("names.txt", strings);
  EXPECT_EQ(strings, (std::vector<std::string>{"one", "", "two", "", ""}));
  LoadStringsFile("single.txt", strings);
  EXPECT_EQ(strings, std::vector<std::string>{"alone"});

  for (const char* name : {"missing.txt", "empty.txt"}) {
    LoadStringsFile(name, strings);
    EXPECT_EQ(strings, std::vector<std::string>{"alone"});
    EXPECT_NE(GetProgramLog()->GetText().find(std::string("Error: Failed to open strings file name \"") + name +
                                              "\".\n"),
              std::string::npos);
  }
  Storage::GetMainStorage()->RemoveStorage(&disk);
}
