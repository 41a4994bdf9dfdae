// The program log: stamping, cuts, the line budget, the file, concurrent writers.
#include "engine/core/Log.h"

#include <windows.h>
#include <lumivale/diagnostics.h>
#include <lumivale/paths.h>
#include <lumivale/testhooks.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>
#include <vector>

#include "support/test_env.h"

namespace {

// Local time of day 12:34:56.789 (local time is UTC under the test clock).
const char kStamp[] = "12:34:56:0789 - ";

void SetClockTo(WORD hour, WORD minute, WORD second, WORD millisecond) {
  SYSTEMTIME time = {};
  time.wYear = 2024;
  time.wMonth = 3;
  time.wDay = 5;
  time.wHour = hour;
  time.wMinute = minute;
  time.wSecond = second;
  time.wMilliseconds = millisecond;
  FILETIME fileTime;
  ASSERT_TRUE(SystemTimeToFileTime(&time, &fileTime));
  platform::SetTestClock(0, (uint64_t(fileTime.dwHighDateTime) << 32) | fileTime.dwLowDateTime);
}

class LogTest : public ::testing::Test {
protected:
  void SetUp() override { SetClockTo(12, 34, 56, 789); }
  void TearDown() override { platform::ClearTestClock(); }
};

std::string Stamped(const char* text) {
  return std::string(kStamp) + text;
}

TEST_F(LogTest, StampsEveryLineStart) {
  struct Case {
    std::vector<const char*> messages;
    std::string expected;
    bool lineStartAfter;
  };
  const std::string s = kStamp;
  const Case cases[] = {
      {{"first\n", "second\n"}, s + "first\n" + s + "second\n", true},
      {{"open ", "closed\n"}, s + "open closed\n", true},
      {{"one\ntwo\n"}, s + "one\n" + s + "two\n", true},
      {{"a\n\nb"}, s + "a\n" + s + "\n" + s + "b", false},
      {{""}, s, false},
      {{"", "x\n"}, s + "x\n", true},
  };
  for (const Case& c : cases) {
    CLogFile log;
    for (const char* message : c.messages) LogMessage(log, "%s", message);
    EXPECT_EQ(log.GetText(), c.expected) << c.messages[0];
    EXPECT_EQ(log.m_lineStart, c.lineStartAfter) << c.messages[0];
  }
}

TEST_F(LogTest, OneClockReadingPerMessage) {
  CLogFile log;
  LogMessage(log, "a\nb\n");
  SetClockTo(1, 2, 3, 4);
  LogMessage(log, "c\n");
  EXPECT_EQ(log.GetText(), Stamped("a\n") + Stamped("b\n") + "01:02:03:0004 - c\n");
}

TEST_F(LogTest, CutsAtFormatLimitAndAtBufferSize) {
  const std::string longText(20000, 'x');
  {
    // Mid-line: no stamp, so the formatting cut alone shows.
    CLogFile log;
    log.m_lineStart = false;
    LogMessage(log, "%s", longText.c_str());
    EXPECT_EQ(log.GetText(), std::string(14997, 'x'));
  }
  {
    // At a line start the stamp pushes it past the buffer: 14999 characters are kept.
    CLogFile log;
    LogMessage(log, "%s", longText.c_str());
    EXPECT_EQ(log.GetText(), std::string(kStamp) + std::string(14999 - 16, 'x'));
  }
  {
    // Many line feeds multiply the stamps; the output still stops at 14999.
    CLogFile log;
    const std::string lines(5000, '\n');
    LogMessage(log, "%s", lines.c_str());
    const std::string text = log.GetText();
    EXPECT_EQ(text.size(), 14999u);
    EXPECT_EQ(text.compare(0, 18, Stamped("\n") + "1"), 0);
    EXPECT_TRUE(log.m_lineStart);  // the message itself ended with a line feed
  }
}

TEST_F(LogTest, DirectWriteIsNotStamped) {
  CLogFile log;
  LogMessage(log, "open ");
  log.Write("verbatim\n");
  EXPECT_EQ(log.GetText(), Stamped("open verbatim\n"));
  EXPECT_FALSE(log.m_lineStart);  // Write leaves the flag alone
}

TEST_F(LogTest, LineBudgetHoldsTheLastTenAndReplaysThem) {
  const std::string warning = "WARNING! Maximum lines count was reached. Logging was suspended.\n";
  ASSERT_EQ(warning.size(), 65u);

  CLogFile log;
  log.SetMaxLines(3);
  // The budget counts Write calls, not lines.
  LogMessage(log, "m1\nsecond line\n");
  for (int i = 2; i <= 20; ++i) LogMessage(log, "m%d\n", i);
  std::string expected = Stamped("m1\n") + Stamped("second line\n") + Stamped("m2\n") + Stamped("m3\n") + warning;
  EXPECT_EQ(log.GetText(), expected);
  ASSERT_EQ(log.m_backlog.size(), 10u);

  log.SetMaxLines(-1);
  for (int i = 11; i <= 20; ++i) expected += Stamped(("m" + std::to_string(i) + "\n").c_str());
  EXPECT_EQ(log.GetText(), expected);
  EXPECT_TRUE(log.m_backlog.empty());

  LogMessage(log, "after\n");
  EXPECT_EQ(log.GetText(), expected + Stamped("after\n"));
}

TEST_F(LogTest, ZeroBudgetSuspendsWithoutWarning) {
  CLogFile log;
  LogMessage(log, "before\n");
  log.SetMaxLines(0);
  LogMessage(log, "held\n");
  EXPECT_EQ(log.GetText(), Stamped("before\n"));
  // Any count but -1 keeps the backlog.
  log.SetMaxLines(5);
  EXPECT_EQ(log.m_backlog.size(), 1u);
}

TEST_F(LogTest, CloseWithoutFileKeepsMemoryLog) {
  CLogFile log;
  LogMessage(log, "kept\n");
  EXPECT_TRUE(log.Close());
  LogMessage(log, "after close\n");
  EXPECT_EQ(log.GetText(), Stamped("kept\n") + Stamped("after close\n"));
}

TEST_F(LogTest, FileHoldsExactlyTheTextAndTruncatesOnOpen) {
  namespace fs = std::filesystem;
  fs::create_directories(testenv::Home() + "/c/Logs");
  const char* path = "C:\\Logs\\Player.log";
  const std::string mapped = platform::MapPath(path);
  { std::ofstream(mapped) << "old content that must go away\n"; }

  CLogFile log;
  EXPECT_FALSE(log.Open("C:\\No Such Folder\\Player.log"));
  EXPECT_FALSE(log.m_open);
  EXPECT_EQ(log.GetName(), "");

  ASSERT_TRUE(log.Open(path));
  EXPECT_EQ(log.GetName(), path);
  LogMessage(log, "one\ntwo ");
  log.Write("direct\n");
  log.SetMaxLines(1);
  LogMessage(log, "last\n");

  // Flushed per message: the file is complete before Close.
  auto readFile = [&] {
    std::ifstream in(mapped, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  };
  const std::string fileText = readFile();
  EXPECT_EQ(fileText, log.GetText());
  EXPECT_TRUE(log.Close());
  LogMessage(log, "held, then memory only\n");
  log.SetMaxLines(-1);
  EXPECT_EQ(log.GetText(), fileText + Stamped("held, then memory only\n"));
  EXPECT_EQ(readFile(), fileText);
}

TEST_F(LogTest, PlatformReportsBeforeTheFileOpensReachTheFile) {
  namespace fs = std::filesystem;
  fs::create_directories(testenv::Home() + "/c/Early");
  CLogFile* log = GetProgramLog();
  log->Close();
  platform::ReportProblem("Registry file %s: line %d cannot be read", "/home/user/registry-hklm.txt", 3);
  const std::string line = Stamped("Registry file /home/user/registry-hklm.txt: line 3 cannot be read\n");
  EXPECT_NE(log->GetText().find(line), std::string::npos);
  ASSERT_TRUE(log->Open("C:\\Early\\Player.log"));
  LogMessage("started\n");
  log->Close();
  std::ifstream in(platform::MapPath("C:\\Early\\Player.log"), std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  EXPECT_EQ(bytes.str(), line + Stamped("started\n"));
}

TEST_F(LogTest, FormatStringLimits) {
  EXPECT_EQ(FormatString("%s %05.2f %u", "mesh", 3.14159, 7u), "mesh 03.14 7");
  const std::string fits(4090, 'a');
  EXPECT_EQ(FormatString("%s", fits.c_str()), fits);
  const std::string tooLong(4091, 'a');
  EXPECT_EQ(FormatString("%s", tooLong.c_str()), "");
  EXPECT_EQ(FormatString("%s", ""), "");
}

TEST_F(LogTest, ErrorNames) {
  EXPECT_STREQ(GetErrorName(E_FAIL), "E_FAIL");
  EXPECT_STREQ(GetErrorName(static_cast<HRESULT>(0x8123ABCD)), "Unknown");
}

TEST_F(LogTest, WholeMessagesFromConcurrentWriters) {
  CLogFile log;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&log, t] {
      for (int i = 0; i < 1000; ++i) LogMessage(log, "thread %d message %d\n", t, i);
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::istringstream text(log.GetText());
  std::string line;
  std::vector<int> next(8, 0);
  int lines = 0;
  while (std::getline(text, line)) {
    ++lines;
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "12:34:56:0789 - thread %d message %d", &t, &i), 2) << line;
    ASSERT_TRUE(t >= 0 && t < 8);
    EXPECT_EQ(i, next[t]++);  // each thread's messages whole and in order
  }
  EXPECT_EQ(lines, 8000);
}

// A log whose Write blocks, so a LogMessage holds the log lock for as long as the test wants.
class BlockingLog : public CLog {
public:
  bool Write(const char*) override {
    entered.set_value();
    release.get_future().wait();
    return true;
  }
  std::promise<void> entered;
  std::promise<void> release;
};

TEST_F(LogTest, CrashPathDoesNotWaitForeverOnTheLock) {
  // The timeout is one-way for the process, so the check runs in a child.
  EXPECT_EXIT(
      {
        BlockingLog blocking;
        std::thread holder([&] { LogMessage(blocking, "held\n"); });
        blocking.entered.get_future().wait();
        SetLogLockTimeout(20);
        GetProgramLog()->SetMaxLines(-1);
        LogMessage("crash report line\n");
        const bool logged = GetProgramLog()->GetText().find("crash report line") != std::string::npos;
        blocking.release.set_value();
        holder.join();
        std::exit(logged ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
