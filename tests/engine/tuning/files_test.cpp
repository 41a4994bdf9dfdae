// Loading the default text's bytes and saving with rotating backups.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "support/test_env.h"
#include "tuning_test_util.h"

namespace {

using tuningtest::LoadText;
using tuningtest::ReadFile;
using tuningtest::TreeText;

bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

void WriteFile(const std::string& path, const std::string& text) {
  FILE* file = fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  fwrite(text.data(), 1, text.size(), file);
  fclose(file);
}

// A fresh folder for one test's files.
std::string Folder(const char* name) {
  std::string folder = testenv::Home() + "/" + name;
  mkdir(folder.c_str(), 0755);
  return folder;
}

// Saves a control holding one parameter "Gen" with the given value.
bool SaveGeneration(const std::string& path, int generation) {
  TuningControl control;
  TuningControl::ParseLine(control.GetLoader(), "Gen " + std::to_string(generation), 2);
  return control.Save(path);
}

int GenerationOf(const std::string& path) {
  std::string text = ReadFile(path);
  size_t at = text.find("Gen ");
  return at == std::string::npos ? -1 : atoi(text.c_str() + at + 4);
}

const char kText[] =
    "A.x 1 0.1 <0, 2> (-2)\n"
    "A.B.y[] 1; 2; 3 (int)\n"
    "#H.z 4 {four = 4}\n"
    "Top 5 (bool)\n"
    "%A \n"
    "%A.B.y[] ";

TEST(TuningFiles, LineFeedOnlyTextLoadsTheSameTreeAsCrLf) {
  std::string crlf;
  for (const char* c = kText; *c; ++c) {
    if (*c == '\n') crlf += '\r';
    crlf += *c;
  }
  TuningControl lf, withCr;
  EXPECT_TRUE(LoadText(lf, kText));
  EXPECT_TRUE(LoadText(withCr, crlf + "\r\n"));
  EXPECT_EQ(TreeText(lf, true), TreeText(withCr, true));
  EXPECT_NE(TreeText(lf).find("A.B.y[]"), std::string::npos);
}

TEST(TuningFiles, BadMiddleLineStopsLoading) {
  TuningControl control;
  EXPECT_FALSE(LoadText(control, "Before.a 1\nBefore.b 2\nbroken line\nAfter.c 3\n"));
  EXPECT_TRUE(control.HasParameter("Before.a"));
  EXPECT_TRUE(control.HasParameter("Before.b"));
  EXPECT_FALSE(control.HasParameter("After.c"));
  EXPECT_TRUE(control.GetRoot().m_expanded);
}

TEST(TuningFiles, EmptyTextLoadsAndMissingTextFailsWithTheRootExpanded) {
  TuningControl empty;
  EXPECT_TRUE(empty.LoadDefaultsFromBytes("", 0));
  EXPECT_TRUE(empty.GetRoot().m_expanded);
  TuningControl missing;
  EXPECT_FALSE(missing.LoadDefaultsFromBytes(nullptr, 0));
  EXPECT_TRUE(missing.GetRoot().m_expanded);
  EXPECT_EQ(missing.GetCurrentItem().m_node, &missing.GetRoot());
}

TEST(TuningFiles, CursorLineOpensItsBranchesAndPlacesTheCursor) {
  TuningControl control;
  ASSERT_TRUE(LoadText(control, "A.B.c 1\nA.B.d 2\nE 3\n(A.B.d) \n"));
  EXPECT_TRUE(control.GetRoot().FindBranch("A")->m_expanded);
  EXPECT_TRUE(control.GetRoot().FindBranch("A")->FindBranch("B")->m_expanded);
  EXPECT_EQ(control.GetCurrentItem().m_path, "A.B.d");
  EXPECT_EQ(control.GetCursorLine(), 4);
}

TEST(TuningFiles, SavesRotateFiveBackups) {
  const std::string folder = Folder("rotate");
  const std::string path = folder + "/values.txt";

  ASSERT_TRUE(SaveGeneration(path, 1));
  EXPECT_EQ(GenerationOf(path), 1);
  EXPECT_FALSE(Exists(path + ".tmp"));
  EXPECT_FALSE(Exists(path + ".bak1"));

  ASSERT_TRUE(SaveGeneration(path, 2));
  EXPECT_EQ(GenerationOf(path), 2);
  EXPECT_EQ(GenerationOf(path + ".bak1"), 1);
  EXPECT_FALSE(Exists(path + ".bak2"));

  for (int generation = 3; generation <= 7; ++generation) ASSERT_TRUE(SaveGeneration(path, generation));
  EXPECT_EQ(GenerationOf(path), 7);
  for (int n = 1; n <= 5; ++n) EXPECT_EQ(GenerationOf(path + ".bak" + std::to_string(n)), 7 - n) << n;
  EXPECT_FALSE(Exists(path + ".bak6"));
  EXPECT_FALSE(Exists(path + ".tmp"));
}

TEST(TuningFiles, MissingSecondBackupLeavesAGap) {
  const std::string folder = Folder("gap");
  const std::string path = folder + "/values.txt";
  WriteFile(path, "Gen 10\n");
  WriteFile(path + ".bak1", "Gen 11\n");
  WriteFile(path + ".bak3", "Gen 13\n");
  ASSERT_TRUE(SaveGeneration(path, 20));
  EXPECT_EQ(GenerationOf(path), 20);
  EXPECT_EQ(GenerationOf(path + ".bak1"), 10);
  EXPECT_EQ(GenerationOf(path + ".bak2"), 11);
  EXPECT_FALSE(Exists(path + ".bak3"));
  EXPECT_EQ(GenerationOf(path + ".bak4"), 13);
}

TEST(TuningFiles, UndeletableOldestBackupFailsAndKeepsTheNewTextAside) {
  const std::string folder = Folder("stuck");
  const std::string path = folder + "/values.txt";
  WriteFile(path, "Gen 0\n");
  for (int n = 1; n <= 4; ++n) WriteFile(path + ".bak" + std::to_string(n), "Gen " + std::to_string(n) + "\n");
  mkdir((path + ".bak5").c_str(), 0755);
  WriteFile(path + ".bak5/keep", "x");

  EXPECT_FALSE(SaveGeneration(path, 9));
  EXPECT_EQ(GenerationOf(path), 0);
  EXPECT_EQ(GenerationOf(path + ".tmp"), 9);
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(GenerationOf(path + ".bak" + std::to_string(n)), n);
}

TEST(TuningFiles, UnwritableTemporaryFileTouchesNothing) {
  const std::string folder = Folder("nowrite");
  EXPECT_FALSE(SaveGeneration(folder + "/missing/values.txt", 1));

  // A write that fails half way (file size limit) removes the temporary file and keeps the old text.
  const std::string path = folder + "/values.txt";
  WriteFile(path, "Gen 3\n");
  TuningControl control;
  std::string big = "Big.a 1";
  for (int i = 0; i < 200; ++i) big += " {p" + std::to_string(i) + " = 1}";
  ASSERT_TRUE(TuningControl::ParseLine(control.GetLoader(), big, 2));
  struct rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 1000;
  setrlimit(RLIMIT_FSIZE, &small);
  bool saved = control.Save(path);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(saved);
  EXPECT_FALSE(Exists(path + ".tmp"));
  EXPECT_FALSE(Exists(path + ".bak1"));
  EXPECT_EQ(GenerationOf(path), 3);
}

TEST(TuningFiles, SavedFileEndsLinesInCrLfAndReadsBack) {
  const std::string path = Folder("roundtrip") + "/values.txt";
  TuningControl control;
  ASSERT_TRUE(LoadText(control, kText));
  control.Get("A.x", 0.0f);
  control.GetRoot().FindBranch("A")->FindBranch("B")->SetExpanded(true);
  control.MoveCursor(3);  // root, A, B, y header
  ASSERT_EQ(control.GetCurrentItem().m_path, "A.B.y");
  ASSERT_TRUE(control.Save(path));

  const std::string saved = ReadFile(path);
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(saved.size() - saved.find_last_of('\n'), 1u);
  EXPECT_EQ(tuningtest::CountOf(saved, "\n"), tuningtest::CountOf(saved, "\r\n"));
  EXPECT_NE(saved.find("(A.B.y) \r\n"), std::string::npos);
  EXPECT_NE(saved.find("%A.B \r\n"), std::string::npos);

  TuningControl reread;
  for (const std::string& line : tuningtest::SplitLines(saved, "\r\n")) {
    EXPECT_TRUE(TuningControl::ParseLine(reread.GetLoader(), line, 2)) << line;
  }
  reread.Get("A.x", 0.0f);  // used in this run too, so both write it without "#"
  EXPECT_EQ(TreeText(reread, true), TreeText(control, true));
  EXPECT_EQ(reread.GetLoader().m_cursorPathParts, (std::vector<std::string>{"A", "B", "y"}));
  EXPECT_TRUE(reread.GetRoot().FindBranch("A")->FindBranch("B")->m_expanded);
}

}  // namespace
