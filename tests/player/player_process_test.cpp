// The player as a process: the testing-mode run end to end, one player per mode, closing by message,
// the report of a missing scene package, and usage hits to a loopback collector. Every player runs
// headless in this test's $LUMIVALE_HOME (inherited) with the loopback-only network switch of the test
// environment, and without usage hits except where they are the subject.
#include "engine/core/SystemHelpers.h"

#include "platform/wininet/loopback_https.h"
#include "tests/player/player_process.h"

#include <lumivale/paths.h>
#include <lumivale/user_testhooks.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <vector>

WORD GetTranslationResourceId() { return 111; }

namespace {

// The value of `name` in a request's query text; "" when it is missing.
std::string QueryValue(const std::string& target, const std::string& name) {
  const std::string key = name + "=";
  for (size_t at = target.find('?'); at != std::string::npos; at = target.find('&', at + 1)) {
    if (target.compare(at + 1, key.size(), key) == 0) {
      const size_t start = at + 1 + key.size();
      return target.substr(start, target.find('&', start) - start);
    }
  }
  return "";
}

}  // namespace

TEST_F(PlayerProcess, TestingModeLeavesThreeImagesOfTheDisplayModeSize) {
  HANDLE player = Start("/TESTINGMODE=3,2,1");
  ASSERT_EQ(ExitCode(player), 0u);

  std::vector<std::string> files = FilesIn(workFolder);
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files, (std::vector<std::string>{"Lumivale01.jpg", "Lumivale02.jpg", "Lumivale03.jpg"}));
  for (const std::string& name : files) EXPECT_EQ(JpegSize(workFolder + "/" + name), std::make_pair(1024, 768)) << name;

  const std::string log = Log();
  for (const char* line : {"Lumivale 3D Screensaver 1.2 (", "Architecture: x64", "Build Hash: ",
                           "Local date/time: 01.08.2022 01 01:35:25", "CPU:", "Windows",
                           "Monitor 0 found. l: 0 r: 1024 t: 0 b: 768 60 Hz", "MaxTextureWidth = ",
                           "Using device: HAL", "Release m_pd3dDevice", "FinalCleanup"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
  // The environment is released once, at the end of the testing loop; the exit's own release lines
  // follow it with nothing left to release.
  EXPECT_EQ(CountOf(log, "FinalCleanup\n"), 1);
  EXPECT_LT(log.find("FinalCleanup\n"), log.rfind("Release m_pD3D\n"));
}

TEST_F(PlayerProcess, TestingModeDrawsThroughOpenGlByDefault) {
  // As the README command runs, no back end named, so the player draws through OpenGL; one second
  // of scene time for all three images (the README's own run is ScenePicture's).
  unsetenv("LUMIVALE_D3D_BACKEND");
  const std::string dump = NewFolder("gldump");
  setenv("LUMIVALE_GL_DUMP", dump.c_str(), 1);
  testing::internal::CaptureStderr();
  std::vector<std::string> runs;
  for (int run = 0; run < 2; ++run) {
    workFolder = NewFolder("work");
    runs.push_back(workFolder);
    ASSERT_EQ(ExitCode(Start("/TESTINGMODE=3,1,0")), 0u);
  }
  // No context: the same run on the null back end, with one line saying so.
  const std::string machine = NewFolder("machine") + "/machine.json";
  std::ofstream(machine) << R"({"adapters": [{"caps": "sm3"}],
                               "scripts": [{"call": "CreateGlContext", "action": "fail", "count": 0}]})";
  setenv("LUMIVALE_MACHINE", machine.c_str(), 1);
  workFolder = NewFolder("work");
  const DWORD fallbackExit = ExitCode(Start("/TESTINGMODE=3,1,0"));
  const std::string err = testing::internal::GetCapturedStderr();
  unsetenv("LUMIVALE_MACHINE");
  unsetenv("LUMIVALE_GL_DUMP");
  setenv("LUMIVALE_D3D_BACKEND", "null", 1);

  for (const char* name : {"Lumivale01.jpg", "Lumivale02.jpg", "Lumivale03.jpg"}) {
    const std::string first = Bytes(runs[0] + "/" + name);
    EXPECT_FALSE(first.empty()) << name;
    EXPECT_EQ(first, Bytes(runs[1] + "/" + name)) << name << " differs from run to run";
    EXPECT_EQ(JpegSize(runs[0] + "/" + name), std::make_pair(1024, 768)) << name;
  }
  EXPECT_FALSE(FilesIn(dump).empty());  // the GLSL of every program built
  EXPECT_EQ(fallbackExit, 0u);
  EXPECT_EQ(FilesIn(workFolder).size(), 3u);
  EXPECT_EQ(CountOf(err, "no OpenGL 4.5 context ("), 1) << err;
  EXPECT_EQ(CountOf(err, "drawing on the null back end"), 1) << err;
}

TEST_F(PlayerProcess, ASecondScreensaverClosesTheFirst) {
  HANDLE first = Start("");
  // Once loaded, the first answers the second's quit request; while it loads it would be terminated.
  ASSERT_TRUE(WaitForLog("Init units\n"));
  Sleep(500);
  std::remove((logFolder + "/Lumivale.log").c_str());
  HANDLE second = Start("");
  EXPECT_EQ(ExitCode(first), 0u);
  EXPECT_TRUE(WaitForLog("Using device:"));  // the second one's log
  HWND window = FindWindowA("Direct3D Window", nullptr);
  ASSERT_NE(window, nullptr);
  PostMessageA(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(ExitCode(second), 0u);
}

TEST_F(PlayerProcess, AStoppedFirstPlayerIsTerminated) {
  HANDLE first = Start("");
  ASSERT_TRUE(WaitForLog("Using device:"));
  ASSERT_EQ(kill(pid_t(GetProcessId(first)), SIGSTOP), 0);
  std::remove((logFolder + "/Lumivale.log").c_str());
  HANDLE second = Start("");
  EXPECT_EQ(ExitCode(first), 9u);
  EXPECT_TRUE(WaitForLog("Using device:"));
  HWND window = FindWindowA("Direct3D Window", nullptr);
  ASSERT_NE(window, nullptr);
  PostMessageA(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(ExitCode(second), 0u);
}

TEST_F(PlayerProcess, AForeignHolderOfTheMutexIsLeftAlone) {
  HANDLE mutex = CreateMutexA(nullptr, TRUE, "Quenvardis Screensaver mutex");
  ASSERT_NE(mutex, nullptr);
  HANDLE player = Start("");
  EXPECT_EQ(ExitCode(player, 60000), 0u);
  EXPECT_EQ(FindWindowA("Direct3D Window", nullptr), nullptr);
  EXPECT_EQ(Log().find("Using device:"), std::string::npos);
  CloseHandle(mutex);  // this process is still alive to close it
}

TEST_F(PlayerProcess, AStoppedPlayerOfAnotherProgramFileIsLeftAlone) {
  // The same program under the same file name, but another file: not this program, so not ended.
  const std::string folder = NewFolder("other");
  const std::string copy = folder + "/Lumivale 3D Screensaver.exe";
  CopyFile(kPlayer, copy);
  ASSERT_EQ(chmod(copy.c_str(), 0755), 0);
  const std::string package = std::string(kPlayer).substr(0, std::string(kPlayer).rfind('/')) + "/lumivale.sss";
  CopyFile(package, folder + "/lumivale.sss");

  HANDLE other = Start("", copy);
  ASSERT_TRUE(WaitForLog("Using device:"));
  ASSERT_EQ(kill(pid_t(GetProcessId(other)), SIGSTOP), 0);
  std::remove((logFolder + "/Lumivale.log").c_str());
  HANDLE player = Start("");
  EXPECT_EQ(ExitCode(player, 60000), 0u);  // gave up after its tries
  EXPECT_EQ(Log().find("Using device:"), std::string::npos);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(other, &code));
  EXPECT_EQ(code, DWORD(STILL_ACTIVE));
  kill(pid_t(GetProcessId(other)), SIGCONT);
}

TEST_F(PlayerProcess, CloseMessageToTheWindowEndsThePlayer) {
  HANDLE player = Start("");
  // A close while the scene loads ends the process at once; this one comes to the running player.
  ASSERT_TRUE(WaitForLog("Init units\n"));
  Sleep(500);
  HWND window = nullptr;
  for (int i = 0; i < 500 && !window; ++i, Sleep(20)) window = FindWindowA("Direct3D Window", nullptr);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(PostMessageA(window, WM_CLOSE, 0, 0));
  EXPECT_EQ(ExitCode(player), 0u);
  EXPECT_NE(Log().find("FinalCleanup\n"), std::string::npos);
}

TEST_F(PlayerProcess, WithoutThePackageThePlayerRestartsToReportIt) {
  // A copy of the player in a folder without "lumivale.sss"; its orphaned child comes to this process.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const std::string folder = NewFolder("copy");
  const std::string copy = folder + "/Lumivale 3D Screensaver.exe";
  {
    std::ifstream in(kPlayer, std::ios::binary);
    std::ofstream out(copy, std::ios::binary);
    out << in.rdbuf();
  }
  ASSERT_EQ(chmod(copy.c_str(), 0755), 0);

  HANDLE player = Start("", copy);
  EXPECT_EQ(ExitCode(player), 1u);
  EXPECT_NE(Log().find("ERROR: Can't find external SSS file\n"), std::string::npos);

  std::vector<platform::MessageBoxRecord> boxes;
  for (int i = 0; i < 1500 && boxes.empty(); ++i, Sleep(20)) boxes = platform::ReadMessageBoxRecords();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Can't find the resource file! Please reinstall screensaver.");
  EXPECT_EQ(boxes[0].caption, "Error!");
  EXPECT_EQ(boxes[0].type & 0xF0u, UINT(MB_ICONERROR));
  int status = 0;
  ASSERT_EQ(waitpid(pid_t(boxes[0].processId), &status, 0), pid_t(boxes[0].processId));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// "DisableLogging" of HKLM "Software\Quenvardis": only the text "1" keeps the log file from being made;
// any other text, or none, gives the file with its header.
TEST_F(PlayerProcess, DisableLoggingOfOneLeavesNoLogFile) {
  const struct {
    const char* value;  // null: no value
    bool file;
  } rows[] = {{"1", false}, {"0", true}, {nullptr, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value ? row.value : "(none)");
    if (row.value)
      ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, "Software\\Quenvardis", "DisableLogging", row.value, true), S_OK);
    else
      RegRemoveValue(HKEY_LOCAL_MACHINE, "Software\\Quenvardis", "DisableLogging", true);
    std::remove((logFolder + "/Lumivale.log").c_str());
    workFolder = NewFolder("work");
    const DWORD code = ExitCode(Start("/TESTINGMODE=1,1,1"));
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(FilesIn(logFolder).empty(), !row.file);
    if (row.file) {
      EXPECT_NE(Log().find("Lumivale 3D Screensaver 1.2 ("), std::string::npos) << Log();
    }
    EXPECT_EQ(FilesIn(workFolder).size(), 1u) << "the run itself went on";
  }
  RegRemoveValue(HKEY_LOCAL_MACHINE, "Software\\Quenvardis", "DisableLogging", true);
}

// ---- usage hits ----

class PlayerAnalytics : public PlayerProcess {
protected:
  void SetUp() override {
    PlayerProcess::SetUp();
    ASSERT_EQ(RegRemoveValue(HKEY_LOCAL_MACHINE, "Software\\Quenvardis", "DisableAnalytics", true), S_OK);
    tls = NewFolder("tls");
    ASSERT_TRUE(testnet::MakeCertificates(tls));
    setenv("LUMIVALE_CA_FILE", (tls + "/ca.pem").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("LUMIVALE_CA_FILE");
    unsetenv("LUMIVALE_ANALYTICS_HOST");
    PlayerProcess::TearDown();
  }
  void CollectAt(const testnet::LoopbackHttpsServer& server) {
    setenv("LUMIVALE_ANALYTICS_HOST", ("127.0.0.1:" + std::to_string(server.Port())).c_str(), 1);
  }
  std::string tls;
};

TEST_F(PlayerAnalytics, ATestingRunReportsItsStartToTheCollector) {
  testnet::LoopbackHttpsServer server;
  ASSERT_TRUE(server.Start(tls, tls + "/localhost.pem", tls + "/localhost.key"));
  CollectAt(server);
  // A lead-in long enough for the start's hits to leave before the run ends: exit does not wait for them.
  HANDLE player = Start("/TESTINGMODE=3,10,1");
  EXPECT_EQ(ExitCode(player), 0u);
  ASSERT_TRUE(testnet::WaitUntil([&] { return server.Requests().size() >= 3; }, 15000));

  const std::vector<testnet::HttpRecord> requests = server.Requests();
  std::vector<std::string> events;
  for (const testnet::HttpRecord& r : requests) {
    events.push_back(QueryValue(r.target, "en"));
    EXPECT_EQ(r.verb, "POST");
    EXPECT_EQ(r.target.rfind("/g/collect?v=2&tid=G-PX3HV6KW5M&cid=", 0), 0u) << r.target;
    EXPECT_EQ(QueryValue(r.target, "up.app_name"), "Lumivale");
    EXPECT_EQ(QueryValue(r.target, "sr"), "1024x768");
    EXPECT_EQ(r.Header("User-Agent").rfind("Lumivale/1.2.", 0), 0u) << r.Header("User-Agent");
    EXPECT_EQ(r.Header("Referer"), "Application");
    EXPECT_EQ(r.Header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(r.Header("Origin"), "https://www.lumivale.example");
    EXPECT_EQ(r.Header("sec-fetch-site"), "cross-site");
    EXPECT_EQ(r.Header("sec-fetch-mode"), "no-cors");
    EXPECT_EQ(r.Header("sec-fetch-dest"), "empty");
    EXPECT_EQ(r.body, "");
  }
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 3),
            (std::vector<std::string>{"timing", "page_view", "ScreenView"}));
  for (size_t i = 1; i < 3; ++i) EXPECT_EQ(QueryValue(requests[i].target, "dl"), "Lumivale%2FScreensaver");
  EXPECT_EQ(FilesIn(workFolder).size(), 3u);
}

TEST_F(PlayerAnalytics, ACertificateForAnotherHostGetsNoHitAndTheRunEndsNormally) {
  testnet::LoopbackHttpsServer server;
  ASSERT_TRUE(server.Start(tls, tls + "/other.pem", tls + "/other.key"));
  CollectAt(server);
  HANDLE player = Start("/TESTINGMODE=1,2,1");
  EXPECT_EQ(ExitCode(player), 0u);
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_NE(Log().find("FinalCleanup\n"), std::string::npos);
}

// The newcomer's run on a machine without sound (OpenAL Soft chosen by default, ALSOFT_DRIVERS and
// ALSOFT_LOGLEVEL unset as a user has them): standard error holds none of the sound libraries' own
// lines, and where there is no sound card, our one line saying so.
TEST_F(PlayerProcess, WithoutSoundTheLibrariesKeepQuiet) {
  std::vector<std::string> variables;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("ALSOFT_DRIVERS=", 0) == 0 || entry.rfind("ALSOFT_LOGLEVEL=", 0) == 0 ||
        entry.rfind("LUMIVALE_SOUND_BACKEND=", 0) == 0)
      continue;
    variables.push_back(entry);
  }
  std::vector<char*> env;
  for (std::string& v : variables) env.push_back(&v[0]);
  env.push_back(nullptr);
  const std::string errors = workFolder + "/../stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addchdir_np(&actions, workFolder.c_str());
  std::string program = kPlayer;
  std::string mode = "/TESTINGMODE=3,2,1";
  char* argv[] = {&program[0], &mode[0], nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, kPlayer, &actions, nullptr, argv, env.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string text = Bytes(errors);
  EXPECT_EQ(text.find("ALSA lib"), std::string::npos) << text;
  EXPECT_EQ(text.find("AL lib"), std::string::npos) << text;
  struct stat cards;
  if (stat("/proc/asound/cards", &cards) != 0 || Bytes("/proc/asound/cards").find("no soundcards") != std::string::npos) {
    EXPECT_EQ(CountOf(text, "sound: OpenAL Soft opens no output device: no sound card"), 1) << text;
  }
}
