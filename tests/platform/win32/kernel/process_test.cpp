// Processes and threads: command lines, start, exit codes, termination, the process
// list, threads, the environment and the shell, with real child processes.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>
#include <lumivale/shell_testhooks.h>
#include <lumivale/paths.h>

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/win32/kernel/command_line.h"
#include "platform/win32/kernel/kernel_child.h"

using namespace kerneltest;

namespace {

constexpr DWORD kChildMs = 20000;  // an upper bound only: waits return when the child ends

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& text, mode_t mode) {
  std::ofstream(path, std::ios::binary) << text;
  chmod(path.c_str(), mode);
}

std::string CurrentFolder() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? buf : "";
}

// Waits (in short steps) for a file a detached process writes.
std::string AwaitFile(const std::string& path) {
  for (int i = 0; i < 2000; ++i) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return ReadFile(path);
    Sleep(10);
  }
  return "";
}

// ---- children ----

// Writes its command line and folder to <home>/echo.txt and ends with code 7.
TEST(ProcessChild, Echo) {
  // Each ProcessChild test returns at once in an ordinary run and does its work only when the
  // harness started this binary as a child.
  if (!IsChild()) GTEST_SKIP() << "runs only as a child process";
  // The parent compares this file with its own line, a newline and the folder it passed, so no
  // newline may follow the folder.
  std::ofstream(testenv::Home() + "/echo.txt") << GetCommandLineA() << "\n" << CurrentFolder();
  // Exiting here keeps gtest from choosing the code; the parents read 7 as proof that the Echo
  // child ran to this point.
  ExitProcess(7);
}

// Waits until it is killed.
TEST(ProcessChild, WaitForever) {
  if (!IsChild()) GTEST_SKIP() << "runs only as a child process";
  // The manual-reset event is never set, so the wait only ends after 30 s; exit code 3 therefore
  // marks a child that nothing ended from outside in time.
  HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  WaitForSingleObject(never, 30000);
  ExitProcess(3);
}

// args: a process id; ends that process (which it did not start) with code 9 and
// answers 0, or the error code when it may not.
TEST(ProcessChild, Terminator) {
  if (!IsChild()) GTEST_SKIP() << "runs only as a child process";
  std::vector<std::string> args = ChildArgs();
  ASSERT_EQ(args.size(), 1u);
  // PROCESS_TERMINATE is needed for TerminateProcess and SYNCHRONIZE for the wait below; the
  // single argument is the decimal process id.
  HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, DWORD(std::stoul(args[0])));
  if (!process) ExitProcess(100);
  // The other-session test expects ERROR_ACCESS_DENIED and not 100, so there the open succeeds and
  // it is TerminateProcess that refuses.
  if (!TerminateProcess(process, 9)) ExitProcess(GetLastError());
  // 0 only when the target has really ended within kChildMs; 101 means the terminate call
  // succeeded but the process was still seen running.
  ExitProcess(WaitForSingleObject(process, kChildMs) == WAIT_OBJECT_0 ? 0 : 101);
}

// ---- command lines ----

TEST(WindowsCommandLine, SplitsByTheWindowsRules) {
  // The first word follows program-name rules, where quotes only group and backslashes stay
  // literal; later words follow the backslash rules: before a quote, 2n backslashes give n and the
  // quote toggles, 2n+1 give n and a literal quote; inside quotes "" gives one quote; an unclosed
  // quote runs to the end of the line.
  struct Case {
    const char* line;
    std::vector<std::string> words;
  } cases[] = {
      {"\"C:\\Program Files\\x.exe\" /c:1234", {"C:\\Program Files\\x.exe", "/c:1234"}},
      {"prog", {"prog"}},
      {"C:\\dir\\p.exe  a\tb ", {"C:\\dir\\p.exe", "a", "b"}},
      {"\"C:\\a\\\" x", {"C:\\a\\", "x"}},  // no escapes in the program name
      {"p \"two words\" x\"y z\"w", {"p", "two words", "xy zw"}},
      {"p a\\\\b a\\\\\\\"b a\\\\\"b c\"", {"p", "a\\\\b", "a\\\"b", "a\\b c"}},
      {"p \"\" \"a\"\"b\"", {"p", "", "a\"b"}},
      {"p \"unclosed tail", {"p", "unclosed tail"}},
      {"\"unclosed program", {"unclosed program"}},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::SplitCommandLine(c.line), c.words) << c.line;

  // Round trip: whatever QuoteArgument makes must split back into exactly one word equal to the
  // input, including the empty word, a lone tab and trailing backslashes that sit before a closing
  // quote.
  for (std::string arg : {"plain", "", "two words", "q\"uote", "tail\\", "tail\\ blank\\", "a\\\\\"b", "\t"}) {
    std::vector<std::string> words = platform::SplitCommandLine("p " + platform::QuoteArgument(arg));
    ASSERT_EQ(words.size(), 2u) << arg;
    EXPECT_EQ(words[1], arg);
  }
}

TEST(WindowsCommandLine, OwnLineIsRebuiltFromArgvWithAWindowsProgramPath) {
  // When the variable is set, the process was given its line instead of having it rebuilt from
  // argv, so there is nothing to check.
  if (std::getenv("LUMIVALE_COMMAND_LINE")) GTEST_SKIP() << "started with a given command line";
  std::vector<std::string> words = platform::SplitCommandLine(GetCommandLineA());
  ASSERT_FALSE(words.empty());
  EXPECT_EQ(words[0].find('/'), std::string::npos) << words[0];  // a Linux path could look like a switch
  // Both sides go through MapPath, so the check compares where the paths lead and not how they are
  // spelled.
  EXPECT_EQ(platform::MapPath(words[0].c_str()), platform::MapPath(testenv::SelfPath()));
}

// ---- start, exit code, termination ----

TEST(ChildProcess, ChildGetsItsExactCommandLineAndFolderAndReturnsItsExitCode) {
  // The blank in the folder name checks that the working directory reaches the child as one path.
  const std::string folder = testenv::Home() + "/work dir";
  // mkdir returns 0 only if the folder does not exist yet, so this needs a fresh Home for the
  // test.
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::string windowsSelf = platform::ToWindowsPath(testenv::SelfPath());
  // One line is built by ChildCommandLine with doubled blanks, backslashes and an escaped quote,
  // the other by hand; in both cases the child must see the exact bytes.
  const std::string lines[] = {
      ChildCommandLine("ProcessChild.Echo", "/SHOWNORES \"two  words\" back\\\\slash \"q\\\"uote\" -s"),
      "\"" + windowsSelf + "\" --gtest_filter=ProcessChild.Echo /c:4660",  // a Windows-shaped program path
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    // Removing the file first keeps the first pass's output from satisfying the second pass.
    std::remove((testenv::Home() + "/echo.txt").c_str());
    PROCESS_INFORMATION pi = StartChild(line, {}, folder.c_str());
    ASSERT_NE(pi.hProcess, nullptr);
    EXPECT_EQ(GetProcessId(pi.hProcess), pi.dwProcessId);
    EXPECT_EQ(WaitForSingleObject(pi.hThread, kChildMs), WAIT_OBJECT_0);  // the main thread ends with it
    // 7 is the code ProcessChild.Echo exits with.
    EXPECT_EQ(FinishChild(pi), 7u);
    EXPECT_EQ(ReadFile(testenv::Home() + "/echo.txt"), line + "\n" + folder);
  }
}

TEST(ChildProcess, WaitAllTakesTheProcessAndItsThreadAsTwoObjects) {
  PROCESS_INFORMATION pi = StartChild(ChildCommandLine("ProcessChild.WaitForever", ""));
  ASSERT_NE(pi.hProcess, nullptr);
  const HANDLE both[2] = {pi.hProcess, pi.hThread};
  // With a zero timeout and the child still waiting, the process and its main thread are two
  // separate objects, so the wait-all is valid and times out.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_TIMEOUT);
  // A second handle to the same process is the same object listed twice.
  HANDLE again = OpenProcess(SYNCHRONIZE, FALSE, pi.dwProcessId);
  ASSERT_NE(again, nullptr);
  const HANDLE twice[2] = {pi.hProcess, again};
  // Clearing the error first makes sure the code checked below was set by this wait.
  SetLastError(0);
  EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  CloseHandle(again);
  ASSERT_TRUE(TerminateProcess(pi.hProcess, 4));
  // After the terminate, the process and its main thread are both signalled, so the wait-all
  // succeeds.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, kChildMs), WAIT_OBJECT_0);
  EXPECT_EQ(FinishChild(pi), 4u);
}

TEST(ChildProcess, AWriteToAPipeWithoutReaderFailsInsteadOfEndingTheProcess) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // Closing the read end leaves the pipe without a reader before the write.
  close(ends[0]);
  errno = 0;
  EXPECT_EQ(write(ends[1], "x", 1), -1);  // without the platform's start-up this ends the test with SIGPIPE
  EXPECT_EQ(errno, EPIPE);
  close(ends[1]);
}

TEST(ChildProcess, StartFailuresTellWhy) {
  const std::string home = testenv::Home();
  // Mode 0644 leaves the file readable but not executable, the case that must give
  // ERROR_ACCESS_DENIED.
  WriteFile(home + "/notes.txt", "text\n", 0644);
  // The explicit length of 9 keeps exactly the bytes written; the file is executable but is not a
  // valid program image.
  WriteFile(home + "/damaged.exe", std::string("\x01\x02garbage", 9), 0755);
  struct Case {
    std::string line;
    const char* directory;
    DWORD error;
  } cases[] = {
      {"\"" + home + "/missing.exe\" /s", nullptr, ERROR_FILE_NOT_FOUND},
      {"\"" + home + "/no folder/x.exe\"", nullptr, ERROR_PATH_NOT_FOUND},
      {"\"" + home + "/notes.txt\"", nullptr, ERROR_ACCESS_DENIED},
      {"\"" + home + "/damaged.exe\"", nullptr, ERROR_BAD_EXE_FORMAT},
      {ChildCommandLine("ProcessChild.Echo", ""), "C:\\no such folder", ERROR_DIRECTORY},
  };
  // Case is taken by non-const reference because CreateProcessA writes through the command-line
  // buffer, here &c.line[0].
  for (Case& c : cases) {
    SCOPED_TRACE(c.line);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    EXPECT_FALSE(CreateProcessA(nullptr, &c.line[0], nullptr, nullptr, FALSE, 0, nullptr, c.directory, &si, &pi));
    // The last case has a valid program and only the working directory missing, which must give
    // ERROR_DIRECTORY and not a file or path error.
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST(ChildProcess, UnquotedProgramPathWithBlanksAndApplicationName) {
  const std::string folder = testenv::Home() + "/Program Files";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::string copy = folder + "/Lumivale 3D Screensaver.exe";
  // The symlink lets this test binary run under a name that contains blanks, inside a folder whose
  // name also has a blank.
  ASSERT_EQ(symlink(testenv::SelfPath(), copy.c_str()), 0);

  // Unquoted: the words are tried as a name until one is a file; ".exe" may be left off.
  std::string line = platform::ToWindowsPath(folder) + "\\Lumivale 3D Screensaver --gtest_filter=ProcessChild.Echo";
  // Without quotes, the words "…\Lumivale", then "…\Lumivale 3D", then "…\Lumivale 3D Screensaver"
  // are tried in turn; the last matches once ".exe" is added.
  PROCESS_INFORMATION pi = StartChild(line);
  ASSERT_NE(pi.hProcess, nullptr);
  EXPECT_EQ(FinishChild(pi), 7u);
  // Only the prefix is compared, because Echo writes the folder after the line.
  EXPECT_EQ(ReadFile(testenv::Home() + "/echo.txt").substr(0, line.size()), line);

  // The application name names the program; the command line is passed as it stands.
  std::string env = ChildEnvironment();
  std::string args = "whatever --gtest_filter=ProcessChild.Echo";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  // The first word, "whatever", names no program; the application name alone picks the binary, and
  // the environment block from ChildEnvironment is passed explicitly.
  ASSERT_TRUE(CreateProcessA(copy.c_str(), &args[0], nullptr, nullptr, FALSE, 0, &env[0], nullptr, &si, &pi));
  EXPECT_EQ(FinishChild(pi), 7u);
  EXPECT_EQ(ReadFile(testenv::Home() + "/echo.txt").substr(0, args.size()), args);
}

TEST(ChildProcess, TerminateEndsAChildWithTheGivenCodeAndCollectsIt) {
  PROCESS_INFORMATION pi = StartChild(ChildCommandLine("ProcessChild.WaitForever", ""));
  ASSERT_NE(pi.hProcess, nullptr);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  // STILL_ACTIVE is what a process that has not ended reports as its exit code.
  EXPECT_EQ(code, DWORD(STILL_ACTIVE));
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10), DWORD(WAIT_TIMEOUT));
  // The second handle is opened before the terminate, to show that another handle sees the same
  // end and the same code.
  HANDLE opened = OpenProcess(SYNCHRONIZE, FALSE, pi.dwProcessId);
  ASSERT_NE(opened, nullptr);

  EXPECT_TRUE(TerminateProcess(pi.hProcess, 9));
  EXPECT_EQ(WaitForSingleObject(opened, kChildMs), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeProcess(opened, &code));
  EXPECT_EQ(code, 9u);
  // The main thread takes the process's exit code as its own.
  EXPECT_TRUE(GetExitCodeThread(pi.hThread, &code));
  EXPECT_EQ(code, 9u);
  // Signal 0 only probes for the pid; ESRCH means the process has already been reaped, not left as
  // a zombie.
  EXPECT_EQ(kill(pid_t(pi.dwProcessId), 0), -1) << "collected: no zombie left";
  EXPECT_EQ(errno, ESRCH);
  EXPECT_FALSE(TerminateProcess(pi.hProcess, 1));  // it has ended
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  CloseHandle(opened);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);

  // Process id 0 is rejected as a parameter error and not treated as a missing process.
  EXPECT_EQ(OpenProcess(SYNCHRONIZE, FALSE, 0), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST(ChildProcess, AnotherProcessEndsOurChildAndWeSeeItsCode) {
  // As when a new player ends an old one that the settings program started and waits for.
  PROCESS_INFORMATION victim = StartChild(ChildCommandLine("ProcessChild.WaitForever", ""));
  ASSERT_NE(victim.hProcess, nullptr);
  PROCESS_INFORMATION killer =
      StartChild(ChildCommandLine("ProcessChild.Terminator", std::to_string(victim.dwProcessId)));
  ASSERT_NE(killer.hProcess, nullptr);
  // 0 from the killer means its TerminateProcess succeeded and its wait saw the victim end.
  EXPECT_EQ(FinishChild(killer), 0u);
  EXPECT_EQ(FinishChild(victim), 9u);

  // A process of another session (another $LUMIVALE_HOME) is out of reach.
  const std::string otherHome = testenv::Home() + "/other";
  ASSERT_EQ(mkdir(otherHome.c_str(), 0755), 0);
  // Only LUMIVALE_HOME differs, and that alone places the child in another session.
  PROCESS_INFORMATION stranger =
      StartChild(ChildCommandLine("ProcessChild.WaitForever", ""), {"LUMIVALE_HOME=" + otherHome});
  ASSERT_NE(stranger.hProcess, nullptr);
  killer = StartChild(ChildCommandLine("ProcessChild.Terminator", std::to_string(stranger.dwProcessId)));
  EXPECT_EQ(FinishChild(killer), DWORD(ERROR_ACCESS_DENIED));
  // The refused terminate left the stranger running.
  EXPECT_EQ(WaitForSingleObject(stranger.hProcess, 0), DWORD(WAIT_TIMEOUT));
  EXPECT_TRUE(TerminateProcess(stranger.hProcess, 1));  // our own child: ours to end
  EXPECT_EQ(FinishChild(stranger), 1u);
}

TEST(ChildProcess, AnEndedProcessOfAnotherParentLeavesNoExitRecord) {
  // As when the player ends a stuck one the system started: no Lumivale parent will read the record.
  pid_t victim = fork();
  ASSERT_GE(victim, 0);
  if (victim == 0) {
    char sleep[] = "sleep", seconds[] = "60";
    char* argv[] = {sleep, seconds, nullptr};
    execve("/bin/sleep", argv, environ);  // with this test's $LUMIVALE_HOME: the same session
    // This is reached only if execve fails; _exit keeps the forked copy from running the test's
    // exit handlers.
    _exit(127);
  }
  PROCESS_INFORMATION killer = StartChild(ChildCommandLine("ProcessChild.Terminator", std::to_string(victim)));
  ASSERT_NE(killer.hProcess, nullptr);
  EXPECT_EQ(FinishChild(killer), 0u);
  int status = 0;
  // The victim is our POSIX child, so we reap it here; WIFSIGNALED shows it ended by a signal and
  // not by exiting normally.
  ASSERT_EQ(waitpid(victim, &status, 0), victim);
  EXPECT_TRUE(WIFSIGNALED(status));

  // The next use of the runtime folder sweeps the record of the collected process.
  HANDLE look = CreateEventA(nullptr, TRUE, FALSE, "exit record look");
  ASSERT_NE(look, nullptr);
  CloseHandle(look);
  // Any leftover record for the victim has a name that starts with "exit <pid> ".
  const std::string prefix = "exit " + std::to_string(victim) + " ";
  std::vector<std::string> left;
  if (DIR* dir = opendir(platform::UserRuntimeFolder().c_str())) {
    while (dirent* entry = readdir(dir))
      if (std::string(entry->d_name).compare(0, prefix.size(), prefix) == 0) left.push_back(entry->d_name);
    closedir(dir);
  }
  // gtest builds the message only when the check fails, that is when left has an entry, so left[0]
  // is in range there.
  EXPECT_TRUE(left.empty()) << left[0];
}

TEST(ChildProcess, ListHoldsUsAndOurChildWithParentsFileNamesAndImagePaths) {
  PROCESS_INFORMATION child = StartChild(ChildCommandLine("ProcessChild.WaitForever", ""));
  ASSERT_NE(child.hProcess, nullptr);
  std::string self = testenv::SelfPath();
  // Only the file name after the last '/' is kept; with no '/', npos + 1 wraps to 0 and the whole
  // string is kept.
  self = self.substr(self.find_last_of('/') + 1);

  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  bool sawSelf = false, sawChild = false;
  for (BOOL ok = Process32First(snapshot, &entry); ok; ok = Process32Next(snapshot, &entry)) {
    if (entry.th32ProcessID == GetCurrentProcessId()) {
      sawSelf = true;
      // Our listed parent is our POSIX parent.
      EXPECT_EQ(entry.th32ParentProcessID, DWORD(getppid()));
      EXPECT_EQ(std::string(entry.szExeFile), self);
    }
    if (entry.th32ProcessID == child.dwProcessId) {
      sawChild = true;
      EXPECT_EQ(entry.th32ParentProcessID, GetCurrentProcessId());
      // The child runs the same binary, so it lists the same file name.
      EXPECT_EQ(std::string(entry.szExeFile), self);
    }
  }
  // The loop must end because the list ran out, not because of some other failure.
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
  EXPECT_TRUE(sawSelf);
  EXPECT_TRUE(sawChild);
  CloseHandle(snapshot);

  // The full image path, in the form GetModuleFileNameA gives; a short buffer or an ended process fails.
  char own[MAX_PATH] = {};
  ASSERT_GT(GetModuleFileNameA(nullptr, own, MAX_PATH), 0u);
  // GetModuleFileNameA gives the Windows form of our own path, and that form is the reference for
  // the queries below.
  EXPECT_EQ(std::string(own), platform::ToWindowsPath(testenv::SelfPath()));
  HANDLE other = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, child.dwProcessId);
  ASSERT_NE(other, nullptr);
  char image[1024] = {};
  DWORD size = sizeof image;
  ASSERT_TRUE(QueryFullProcessImageNameA(other, 0, image, &size));
  EXPECT_EQ(std::string(image), own);
  // On success the size is the length without the terminating zero.
  EXPECT_EQ(size, DWORD(strlen(own)));
  // A 4-byte buffer is shorter than any full path here, so the query must fail with
  // ERROR_INSUFFICIENT_BUFFER.
  size = 4;
  EXPECT_FALSE(QueryFullProcessImageNameA(other, 0, image, &size));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  size = sizeof image;
  EXPECT_TRUE(QueryFullProcessImageNameA(GetCurrentProcess(), 0, image, &size));
  EXPECT_EQ(std::string(image), own);

  // The results are not checked here; this only ends the child before the last query.
  TerminateProcess(child.hProcess, 0);
  FinishChild(child);
  size = sizeof image;
  // The handle is still open, but the process has ended, so the image name query fails.
  EXPECT_FALSE(QueryFullProcessImageNameA(other, 0, image, &size));
  CloseHandle(other);
}

// ---- threads, environment, shell ----

TEST(KernelThread, RunsWaitsAndReportsItsExitCodeAndId) {
  struct Block {
    HANDLE go;
    DWORD seenId;
  } block{CreateEventA(nullptr, TRUE, FALSE, nullptr), 0};
  // The lambda captures nothing, so it converts to the thread's start function pointer; the shared
  // state travels through &block.
  auto body = [](LPVOID p) -> DWORD {
    Block* b = static_cast<Block*>(p);
    // The id is written before the wait; the parent reads it only after the thread has ended.
    b->seenId = GetCurrentThreadId();
    WaitForSingleObject(b->go, INFINITE);
    return 42;
  };
  DWORD id = 0;
  // 64 KiB is the requested stack size; id receives the new thread's id.
  HANDLE thread = CreateThread(nullptr, 64 * 1024, body, &block, 0, &id);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(id, GetCurrentThreadId());
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, DWORD(STILL_ACTIVE));
  // The thread is blocked on go, so a short wait times out.
  EXPECT_EQ(WaitForSingleObject(thread, 10), DWORD(WAIT_TIMEOUT));
  EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_BELOW_NORMAL));
  // Setting go releases the thread to return 42, which becomes its exit code.
  SetEvent(block.go);
  EXPECT_EQ(WaitForSingleObject(thread, kChildMs), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_EQ(block.seenId, id);
  CloseHandle(thread);
  CloseHandle(block.go);
  // GetCurrentThread and GetCurrentProcess return pseudo-handles, and these checks show they work
  // in the usual calls.
  EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST));
  EXPECT_EQ(GetProcessId(GetCurrentProcess()), GetCurrentProcessId());
  EXPECT_TRUE(GetExitCodeProcess(GetCurrentProcess(), &code));
  EXPECT_EQ(code, DWORD(STILL_ACTIVE));
}

TEST(EnvironmentVariables, SetGetAndDelete) {
  EXPECT_TRUE(SetEnvironmentVariableA("LUMIVALE_TEST_VALUE", "abc"));
  char buf[8];
  // On success the count excludes the terminating zero: 3 for "abc".
  EXPECT_EQ(GetEnvironmentVariableA("LUMIVALE_TEST_VALUE", buf, sizeof buf), 3u);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(GetEnvironmentVariableA("LUMIVALE_TEST_VALUE", buf, 3), 4u) << "too small: the size needed";
  // A null value deletes the variable.
  EXPECT_TRUE(SetEnvironmentVariableA("LUMIVALE_TEST_VALUE", nullptr));
  EXPECT_EQ(GetEnvironmentVariableA("LUMIVALE_TEST_VALUE", buf, sizeof buf), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ENVVAR_NOT_FOUND));
}

TEST(ShellOpen, OpensFilesWithTheDesktopOpenerAndStartsPrograms) {
  const std::string home = testenv::Home();
  const std::string bin = home + "/bin";
  ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
  // PATH is saved and then narrowed to bin, so the only opener found is the recording script
  // written below.
  const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", bin.c_str(), 1);

  // Without an opener the call fails as for a file type without program.
  WriteFile(home + "/page.html", "<html/>", 0644);
  // No xdg-open is on PATH yet.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(ShellExecuteA(nullptr, "open", (home + "/page.html").c_str(), nullptr,
                                                      nullptr, 1)),
            uintptr_t(SE_ERR_NOASSOC));

  // A recording opener; it is a program itself, so it also stands for a started program.
  const std::string opener = bin + "/xdg-open";
  // The script writes each argument followed by '|' to a temporary file and then renames it, so
  // AwaitFile never reads a half-written result.
  WriteFile(opener, "#!/bin/sh\nprintf '%s|' \"$@\" > \"" + home + "/opened.tmp\" && /bin/mv \"" + home +
                        "/opened.tmp\" \"" + home + "/opened\"\n",
            0755);
  // ShellExecute reports success as a value above 32.
  EXPECT_GT(reinterpret_cast<uintptr_t>(ShellExecuteA(nullptr, "open", (home + "/page.html").c_str(), nullptr,
                                                      nullptr, 1)),
            32u);
  EXPECT_EQ(AwaitFile(home + "/opened"), home + "/page.html|");
  std::remove((home + "/opened").c_str());
  // Tests keep to loopback: an address is recorded, not opened, until the switch is off.
  EXPECT_GT(reinterpret_cast<uintptr_t>(ShellExecuteA(nullptr, nullptr, "https://example.com/a b", nullptr, nullptr, 1)),
            32u);
  // The address call above went to the record and not to the opener; the last record must hold the
  // address, our process id and a successful answer.
  const auto records = platform::ReadShellExecuteRecords();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back().file, "https://example.com/a b");
  EXPECT_EQ(records.back().processId, GetCurrentProcessId());
  EXPECT_GT(records.back().answer, 32);
  // With the loopback-only switch lifted, the same address goes to the opener; the switch is set
  // again right away, before the wait.
  unsetenv("LUMIVALE_NET_LOOPBACK_ONLY");
  EXPECT_GT(reinterpret_cast<uintptr_t>(ShellExecuteA(nullptr, nullptr, "https://example.com/a b", nullptr, nullptr, 1)),
            32u);
  setenv("LUMIVALE_NET_LOOPBACK_ONLY", "1", 1);
  // The address reaches the opener as one argument, blank included.
  EXPECT_EQ(AwaitFile(home + "/opened"), "https://example.com/a b|");
  std::remove((home + "/opened").c_str());
  // Starting the opener itself passes the parameters split by the usual rules, so /w and "x y"
  // arrive as two arguments.
  EXPECT_GT(reinterpret_cast<uintptr_t>(ShellExecuteA(nullptr, "open", opener.c_str(), "/w \"x y\"", nullptr, 1)),
            32u);
  EXPECT_EQ(AwaitFile(home + "/opened"), "/w|x y|");

  EXPECT_EQ(reinterpret_cast<uintptr_t>(ShellExecuteA(nullptr, "open", (home + "/none.html").c_str(), nullptr,
                                                      nullptr, 1)),
            uintptr_t(SE_ERR_FNF));
  // Only "open" works here; "print" counts as having no program.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(ShellExecuteA(nullptr, "print", opener.c_str(), nullptr, nullptr, 1)),
            uintptr_t(SE_ERR_NOASSOC));
  setenv("PATH", savedPath.c_str(), 1);
}

}  // namespace
