// Mutexes, events and waits, within one process and between real processes.
#include <gtest/gtest.h>

#include <windows.h>
#include <lumivale/kernel_objects.h>
#include <lumivale/paths.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <lumivale/diagnostics.h>

#include "platform/win32/kernel/kernel_child.h"

using namespace kerneltest;

namespace {

// Used as the limit for every cross-thread and cross-process wait, so a hung child fails the test
// instead of blocking it.
constexpr DWORD kChildStartMs = 20000;  // an upper bound only: waits return when signalled

// Names in a folder except "." and "..". A folder that cannot be opened, including an empty path,
// gives an empty set.
std::set<std::string> FolderEntries(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

// ---- children ----

// args: ready event, then mutex names; holds every mutex until killed.
TEST(SyncChild, HoldMutexes) {
  // Each SyncChild test does its work only when launched by a parent through ChildCommandLine; in
  // a normal run it is skipped.
  if (!IsChild()) GTEST_SKIP() << "runs only as a child process";
  std::vector<std::string> args = ChildArgs();
  ASSERT_GE(args.size(), 2u);
  for (size_t i = 1; i < args.size(); ++i) {
    // Each mutex is created owned. ERROR_SUCCESS proves that the name was new, so this child is
    // its first holder.
    ASSERT_NE(CreateMutexA(nullptr, TRUE, args[i].c_str()), nullptr);
    ASSERT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
  }
  // The ready event is signalled only after every mutex is held, so a parent that sees it set may
  // rely on the ownership. The parent must create the event before starting the child, or this
  // open fails.
  HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, args[0].c_str());
  ASSERT_NE(ready, nullptr);
  SetEvent(ready);
  HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // Nothing ever sets this event. Exit code 3 therefore means the child was not killed, while the
  // parents expect the 9 passed to TerminateProcess.
  WaitForSingleObject(never, 30000);  // the parent kills us long before
  ExitProcess(3);
}

// args: event name; signals it and ends with code 0.
TEST(SyncChild, SetEvent) {
  if (!IsChild()) GTEST_SKIP() << "runs only as a child process";
  std::vector<std::string> args = ChildArgs();
  ASSERT_EQ(args.size(), 1u);
  HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, args[0].c_str());
  // Exits 0 only when both the open and the set succeeded, else 1. The parent reads this through
  // FinishChild.
  ExitProcess(event && SetEvent(event) ? 0 : 1);
}

// args: "exit" or "return", then object names; makes a mutex and an event of each name and ends
// without closing them, through ExitProcess or by returning from main.
TEST(SyncChild, LeaveObjectsOpen) {
  if (!IsChild()) GTEST_SKIP() << "runs only as a child process";
  std::vector<std::string> args = ChildArgs();
  ASSERT_EQ(args.size(), 3u);
  ASSERT_NE(CreateMutexA(nullptr, TRUE, args[1].c_str()), nullptr);
  ASSERT_NE(CreateEventA(nullptr, TRUE, FALSE, args[2].c_str()), nullptr);
  // With "return", the test body simply ends and the process finishes through main; both ways,
  // exit code 0 is expected.
  if (args[0] == "exit") ExitProcess(0);
}

// ---- between processes ----

TEST(NamedMutex, HeldByAnotherProcessExistsThenIsAbandonedWhenItsHolderIsKilled) {
  const char* kHeld = "Lumivale 3D Screensaver mutex";
  const char* kOnlyChild = "Quenvardis Animated Wallpaper mutex";
  // Created before the child starts, because the child only opens it.
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, "mutex test ready");
  PROCESS_INFORMATION child = StartChild(ChildCommandLine("SyncChild.HoldMutexes", "\"mutex test ready\" \"" +
                                                                                       std::string(kHeld) + "\" \"" +
                                                                                       kOnlyChild + "\""));
  ASSERT_NE(child.hProcess, nullptr);
  ASSERT_EQ(WaitForSingleObject(ready, kChildStartMs), WAIT_OBJECT_0);

  HANDLE mutex = CreateMutexA(nullptr, TRUE, kHeld);
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  // Creating an existing mutex with bInitialOwner TRUE gives a handle but no ownership, so a short
  // wait times out while the child holds it.
  EXPECT_EQ(WaitForSingleObject(mutex, 20), DWORD(WAIT_TIMEOUT));  // bInitialOwner did not take it
  EXPECT_FALSE(ReleaseMutex(mutex));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_OWNER));
  // The owner is reported as the child's process id, whether asked through a handle or by name. An
  // unknown name gives 0.
  EXPECT_EQ(platform::MutexOwnerProcessId(mutex), child.dwProcessId);
  EXPECT_EQ(platform::NamedMutexOwnerProcessId(kOnlyChild), child.dwProcessId);
  EXPECT_EQ(platform::NamedMutexOwnerProcessId("no such mutex"), 0u);

  ASSERT_TRUE(TerminateProcess(child.hProcess, 9));
  ASSERT_EQ(WaitForSingleObject(child.hProcess, kChildStartMs), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(child.hProcess, &code));
  EXPECT_EQ(code, 9u);

  // We still hold a handle: the object lives on, its owner is gone.
  EXPECT_EQ(WaitForSingleObject(mutex, kChildStartMs), DWORD(WAIT_ABANDONED));
  EXPECT_EQ(platform::MutexOwnerProcessId(mutex), GetCurrentProcessId());
  EXPECT_TRUE(ReleaseMutex(mutex));
  // Once released, the mutex is an ordinary free mutex, so the next wait succeeds with
  // WAIT_OBJECT_0 instead of WAIT_ABANDONED.
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);  // plain again once taken
  EXPECT_TRUE(ReleaseMutex(mutex));

  // Nobody else held the other one: it went with its holder.
  EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, kOnlyChild), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  // ERROR_SUCCESS shows that a brand-new object was made, not the child's old one.
  HANDLE fresh = CreateMutexA(nullptr, TRUE, kOnlyChild);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));

  CloseHandle(fresh);
  CloseHandle(mutex);
  CloseHandle(ready);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
}

TEST(NamedObjects, NoFileOutlivesTheProcessesThatHeldIt) {
  const std::string folder = platform::UserRuntimeFolder();
  // Each named object appears in the runtime folder as a file called "object <name>".
  auto hasObjectFile = [&](const std::string& name) {
    for (const std::string& entry : FolderEntries(folder))
      if (entry == "object " + name) return true;
    return false;
  };
  // Both ways of ending with open handles, ExitProcess and returning from main, must leave no
  // object files behind.
  for (const char* how : {"exit", "return"}) {
    SCOPED_TRACE(how);
    const std::string mutex = std::string("left mutex ") + how, event = std::string("left event ") + how;
    PROCESS_INFORMATION child =
        StartChild(ChildCommandLine("SyncChild.LeaveObjectsOpen", std::string(how) + " \"" + mutex + "\" \"" + event + "\""));
    ASSERT_NE(child.hProcess, nullptr);
    EXPECT_EQ(FinishChild(child), 0u);
    EXPECT_FALSE(hasObjectFile(mutex));
    EXPECT_FALSE(hasObjectFile(event));
  }

  // A holder that is killed cannot clean up: the next process to use the folder does.
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, "leftover test ready");
  PROCESS_INFORMATION holder =
      StartChild(ChildCommandLine("SyncChild.HoldMutexes", "\"leftover test ready\" \"killed holder mutex\""));
  ASSERT_NE(holder.hProcess, nullptr);
  ASSERT_EQ(WaitForSingleObject(ready, kChildStartMs), WAIT_OBJECT_0);
  ASSERT_TRUE(TerminateProcess(holder.hProcess, 9));
  EXPECT_EQ(FinishChild(holder), 9u);
  // The killed child's file is still there until some process touches the folder again.
  EXPECT_TRUE(hasObjectFile("killed holder mutex"));
  // Creating any named object, even an unrelated one, removes the leftover of the dead holder.
  HANDLE look = CreateEventA(nullptr, TRUE, FALSE, "another look");
  ASSERT_NE(look, nullptr);
  EXPECT_FALSE(hasObjectFile("killed holder mutex"));
  CloseHandle(look);
  CloseHandle(ready);
}

// Restores an environment variable when the test ends.
class EnvironmentGuard {
 public:
  // Records whether the variable was set at all, so the destructor can tell "unset" from "set to
  // an empty string". Only the pointer to name is kept, so it must outlive the guard, as the
  // string literals used here do.
  explicit EnvironmentGuard(const char* name) : name_(name) {
    const char* value = std::getenv(name);
    had_ = value != nullptr;
    if (had_) value_ = value;
  }
  // Runs on every exit from the test, including failed ASSERTs, so the environment changed below
  // never leaks into later tests.
  ~EnvironmentGuard() {
    if (had_) setenv(name_, value_.c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string value_;
};

// Whole file contents in binary mode; a file that cannot be opened gives an empty string.
std::string FileText(const std::string& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
  }
  return text;
}

TEST(RuntimeFolder, AFolderOthersCouldWriteInIsRefusedAndNothingIsWrittenThroughItsLinks) {
  // With LUMIVALE_HOME and XDG_RUNTIME_DIR unset, the folder lies under TMPDIR as lumivale-<euid>,
  // matching the folder path built below.
  EnvironmentGuard home("LUMIVALE_HOME"), runtime("XDG_RUNTIME_DIR"), tmp("TMPDIR");
  const std::string base = testenv::Home() + "/shared tmp";
  ASSERT_EQ(mkdir(base.c_str(), 0755), 0);
  const std::string victim = testenv::Home() + "/victim.txt";
  { std::ofstream(victim) << "the user's own file\n"; }
  std::vector<std::string> reported;
  // The diagnostic callback is a lambda without captures, so it reaches the local vector through
  // this static pointer. The sink is reset before the test ends.
  static std::vector<std::string>* sink = nullptr;
  sink = &reported;
  platform::SetDiagnosticSink([](const char* line) { sink->push_back(line); });
  unsetenv("LUMIVALE_HOME");
  unsetenv("XDG_RUNTIME_DIR");
  setenv("TMPDIR", base.c_str(), 1);
  const std::string folder = base + "/lumivale-" + std::to_string(geteuid());
  // These names are where a mutex named "Quenvardis Screensaver mutex" and the screensaver-running
  // marker (with its .tmp file) would be written. Each is planted as a link to the user's file.
  const std::string links[] = {folder + "/object Quenvardis Screensaver mutex",
                               folder + "/screensaver-running " + std::to_string(getpid()) + ".tmp",
                               folder + "/screensaver-running " + std::to_string(getpid())};

  // Made first by someone else, open to all, with links to the user's file.
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  // The mode from mkdir is reduced by the umask, so chmod sets 0777 exactly.
  ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  for (const std::string& link : links) ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
  // An empty string means the folder is refused.
  EXPECT_EQ(platform::UserRuntimeFolder(), "");
  SetLastError(0);
  EXPECT_EQ(CreateMutexA(nullptr, TRUE, "Quenvardis Screensaver mutex"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  // Setting SPI_SETSCREENSAVERRUNNING must also fail rather than write through the planted marker
  // links.
  EXPECT_FALSE(SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, TRUE, nullptr, 0));
  EXPECT_EQ(FileText(victim), "the user's own file\n");
  // The refusal is reported once, although the folder was asked for by three calls above.
  ASSERT_EQ(reported.size(), 1u);  // one line, however often the folder is asked for
  EXPECT_NE(reported[0].find(folder), std::string::npos) << reported[0];

  // A link in place of the folder is refused too.
  const std::string elsewhere = testenv::Home() + "/elsewhere";
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
  for (const std::string& link : links) unlink(link.c_str());
  ASSERT_EQ(rmdir(folder.c_str()), 0);
  // The folder path itself is now a link to a private directory owned by the user; it is still
  // refused.
  ASSERT_EQ(symlink(elsewhere.c_str(), folder.c_str()), 0);
  EXPECT_EQ(CreateMutexA(nullptr, TRUE, "Quenvardis Screensaver mutex"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  ASSERT_EQ(unlink(folder.c_str()), 0);

  // Our own private folder is used; a link inside it is still never followed.
  EXPECT_EQ(platform::UserRuntimeFolder(), folder);
  struct stat st;
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(symlink(victim.c_str(), links[0].c_str()), 0);
  // Even in an accepted folder, an object file that is a link makes creation fail, and the victim
  // file stays untouched.
  EXPECT_EQ(CreateMutexA(nullptr, TRUE, "Quenvardis Screensaver mutex"), nullptr);
  EXPECT_EQ(FileText(victim), "the user's own file\n");
  unlink(links[0].c_str());
  HANDLE mutex = CreateMutexA(nullptr, TRUE, "Quenvardis Screensaver mutex");
  EXPECT_NE(mutex, nullptr);
  CloseHandle(mutex);
  // Detaches the callback, since it points at the vector local to this test.
  platform::SetDiagnosticSink(nullptr);
}

TEST(RuntimeFolder, OurFolderFromAnEarlierBuildIsMadePrivateNotRefused) {
  EnvironmentGuard home("LUMIVALE_HOME"), runtime("XDG_RUNTIME_DIR");
  const std::string xdg = testenv::Home() + "/xdg runtime";
  ASSERT_EQ(mkdir(xdg.c_str(), 0700), 0);
  unsetenv("LUMIVALE_HOME");
  setenv("XDG_RUNTIME_DIR", xdg.c_str(), 1);
  // With XDG_RUNTIME_DIR set, the folder is <XDG_RUNTIME_DIR>/lumivale.
  const std::string folder = xdg + "/lumivale";
  struct Case {
    mode_t mode;
    bool used;
  } const cases[] = {{0755, true}, {0750, true}, {0775, false}, {0757, false}};
  for (const Case& c : cases) {
    // The folder is created and removed on each pass, so every case starts from a fresh directory.
    // rmdir succeeding also shows that the lookup left nothing inside.
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
    EXPECT_EQ(platform::UserRuntimeFolder(), c.used ? folder : "") << std::oct << c.mode;
    struct stat st;
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.used ? 0700u : unsigned(c.mode)) << std::oct << c.mode;
    ASSERT_EQ(rmdir(folder.c_str()), 0);
  }
}

TEST(NamedEvent, SetInAnotherProcessWakesAWaiter) {
  for (BOOL manual : {FALSE, TRUE}) {
    const char* name = manual ? "Quenvardis Screensaver event manual" : "Quenvardis Screensaver event";
    // Created before the child starts, because the child only opens it.
    HANDLE event = CreateEventA(nullptr, manual, FALSE, name);
    ASSERT_NE(event, nullptr);
    PROCESS_INFORMATION child = StartChild(ChildCommandLine("SyncChild.SetEvent", "\"" + std::string(name) + "\""));
    ASSERT_NE(child.hProcess, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, kChildStartMs), WAIT_OBJECT_0);
    // An auto-reset event was consumed by the wait above and now times out; a manual-reset one
    // stays set.
    EXPECT_EQ(WaitForSingleObject(event, 0), manual ? WAIT_OBJECT_0 : DWORD(WAIT_TIMEOUT));
    EXPECT_EQ(FinishChild(child), 0u);
    CloseHandle(event);
  }
}

// ---- within one process ----

TEST(KernelEvent, ResetModesAndInitialState) {
  // Each check runs once for an unnamed and once for a named event.
  for (const char* name : {static_cast<const char*>(nullptr), "reset modes event"}) {
    SCOPED_TRACE(name ? name : "unnamed");
    // Auto-reset and initially set: the first wait consumes the signal and the second times out.
    HANDLE autoReset = CreateEventA(nullptr, FALSE, TRUE, name);
    ASSERT_NE(autoReset, nullptr);
    EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(autoReset, 10), DWORD(WAIT_TIMEOUT));
    SetEvent(autoReset);
    SetEvent(autoReset);  // a set event stays set once: no count
    EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(autoReset, 0), DWORD(WAIT_TIMEOUT));
    CloseHandle(autoReset);

    // The manual event gets its own name, e.g. "reset modes event manual", so it never joins the
    // auto-reset one.
    std::string manualName = name ? std::string(name) + " manual" : "";
    HANDLE manual = CreateEventA(nullptr, TRUE, FALSE, name ? manualName.c_str() : nullptr);
    EXPECT_EQ(WaitForSingleObject(manual, 0), DWORD(WAIT_TIMEOUT));
    SetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    ResetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 10), DWORD(WAIT_TIMEOUT));
    CloseHandle(manual);
  }
}

TEST(KernelEvent, CreateOpenAndKinds) {
  HANDLE first = CreateEventA(nullptr, TRUE, FALSE, "shared event");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
  // ERROR_ALREADY_EXISTS shows this joins the first object. The auto-reset and initially-set
  // arguments are ignored, so first still times out below.
  HANDLE second = CreateEventA(nullptr, FALSE, TRUE, "shared event");  // joins: its arguments are ignored
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(WaitForSingleObject(first, 0), DWORD(WAIT_TIMEOUT));
  HANDLE opened = OpenEventA(SYNCHRONIZE, FALSE, "shared event");
  ASSERT_NE(opened, nullptr);
  SetEvent(opened);
  EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
  // The signal is seen through second too, and it is still set after first's wait because the
  // shared object is manual-reset.
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);  // manual reset, as created

  // One name space for every kind.
  EXPECT_EQ(CreateMutexA(nullptr, FALSE, "shared event"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, "shared event"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(ReleaseMutex(first));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));

  // The name goes with its last handle.
  CloseHandle(first);
  CloseHandle(second);
  // Two of the three handles are closed, yet the name still opens.
  HANDLE stillThere = OpenEventA(SYNCHRONIZE, FALSE, "shared event");
  EXPECT_NE(stillThere, nullptr) << "still open through `opened`";
  CloseHandle(stillThere);
  CloseHandle(opened);
  // A name never created here gives ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(OpenEventA(SYNCHRONIZE, FALSE, "Quenvardis screensaver manager event stop timer"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

TEST(KernelEvent, NameGoesWithItsLastHandle) {
  HANDLE event = CreateEventA(nullptr, TRUE, TRUE, "short-lived");
  ASSERT_NE(event, nullptr);
  // This count includes the event's own object file, so closing the only handle must make it one
  // smaller.
  size_t withObject = FolderEntries(platform::UserRuntimeFolder()).size();
  CloseHandle(event);
  EXPECT_EQ(OpenEventA(SYNCHRONIZE, FALSE, "short-lived"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(FolderEntries(platform::UserRuntimeFolder()).size(), withObject - 1);
  HANDLE again = CreateEventA(nullptr, TRUE, FALSE, "short-lived");
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
  // Initially set before, created unset now: a timeout shows the old state was not kept.
  EXPECT_EQ(WaitForSingleObject(again, 0), DWORD(WAIT_TIMEOUT)) << "made fresh, not the old state";
  CloseHandle(again);
}

TEST(KernelMutex, RecursiveOwnershipByThread) {
  // Created already owned, so the two waits below raise the recursion count to three.
  HANDLE mutex = CreateMutexA(nullptr, TRUE, nullptr);
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);

  // Another thread can neither release nor take it while we own it.
  struct Probe {
    HANDLE mutex;
    BOOL released;
    DWORD releaseError;
    DWORD wait;
  } probe{mutex, TRUE, 0, 0};
  auto tryFromOtherThread = [](LPVOID p) -> DWORD {
    Probe* probe = static_cast<Probe*>(p);
    probe->released = ReleaseMutex(probe->mutex);
    probe->releaseError = GetLastError();
    probe->wait = WaitForSingleObject(probe->mutex, 10);
    return 0;
  };
  HANDLE thread = CreateThread(nullptr, 0, tryFromOtherThread, &probe, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(thread, kChildStartMs), WAIT_OBJECT_0);
  CloseHandle(thread);
  EXPECT_FALSE(probe.released);
  EXPECT_EQ(probe.releaseError, DWORD(ERROR_NOT_OWNER));
  EXPECT_EQ(probe.wait, DWORD(WAIT_TIMEOUT));

  // Three releases match the three acquisitions. The fourth finds no ownership left and fails with
  // ERROR_NOT_OWNER.
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_FALSE(ReleaseMutex(mutex));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_OWNER));
  CloseHandle(mutex);
}

TEST(KernelMutex, AbandonedWhenItsOwningThreadEnds) {
  HANDLE mutex = CreateMutexA(nullptr, FALSE, "abandoned by thread");
  // The thread's exit code is its wait result. The thread ends while it still owns the mutex.
  auto takeAndLeave = [](LPVOID m) -> DWORD { return WaitForSingleObject(static_cast<HANDLE>(m), 0); };
  HANDLE thread = CreateThread(nullptr, 0, takeAndLeave, mutex, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(thread, kChildStartMs), WAIT_OBJECT_0);
  // Starts at 1, which is not WAIT_OBJECT_0, so a failed GetExitCodeThread cannot pass the check.
  DWORD taken = 1;
  GetExitCodeThread(thread, &taken);
  EXPECT_EQ(taken, WAIT_OBJECT_0);
  CloseHandle(thread);
  // The main thread inherits the abandoned mutex and owns it, so it must release it.
  EXPECT_EQ(WaitForSingleObject(mutex, kChildStartMs), DWORD(WAIT_ABANDONED));
  EXPECT_TRUE(ReleaseMutex(mutex));
  CloseHandle(mutex);
}

TEST(KernelWait, MultipleObjectsAnyAllAndTimeouts) {
  HANDLE a = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE b = CreateEventA(nullptr, FALSE, FALSE, "wait-all b");
  HANDLE mutex = CreateMutexA(nullptr, FALSE, "wait-all mutex");
  HANDLE both[] = {a, b};

  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 10), DWORD(WAIT_TIMEOUT));
  SetEvent(b);
  SetEvent(a);
  // Both are set and auto-reset. Wait-any reports index 0 and consumes only a, so the next wait
  // reports b.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0);      // lowest index first
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);  // a was consumed

  // Wait-all takes nothing until everything is ready.
  SetEvent(a);
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 10), DWORD(WAIT_TIMEOUT));
  // This check itself consumes a, which is why a is set again before the wait-all below.
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0) << "a stayed set";
  SetEvent(a);
  SetEvent(b);
  HANDLE three[] = {a, mutex, b};
  // The wait-all succeeds and takes everything at once: both events are consumed and the mutex
  // becomes owned, which the next two lines check.
  EXPECT_EQ(WaitForMultipleObjects(3, three, TRUE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), DWORD(WAIT_TIMEOUT)) << "both consumed";
  EXPECT_TRUE(ReleaseMutex(mutex)) << "the wait took the mutex";

  // A thread sets b while we wait for both.
  SetEvent(a);
  auto setLater = [](LPVOID e) -> DWORD { return SetEvent(static_cast<HANDLE>(e)) ? 0 : 1; };
  HANDLE thread = CreateThread(nullptr, 0, setLater, b, 0, nullptr);
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, kChildStartMs), WAIT_OBJECT_0);
  HANDLE eventAndThread[] = {a, thread};
  // The wait-all above consumed a, so only the thread's handle, signalled when it ends, can
  // satisfy this wait: index 1.
  EXPECT_EQ(WaitForMultipleObjects(2, eventAndThread, FALSE, kChildStartMs), WAIT_OBJECT_0 + 1);
  CloseHandle(thread);

  // Bad calls fail.
  HANDLE twice[] = {a, a};
  // The same handle twice in a wait-all is rejected with ERROR_INVALID_PARAMETER, before any wait.
  EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(WaitForMultipleObjects(0, both, FALSE, 0), WAIT_FAILED);
  HANDLE bogus[] = {a, reinterpret_cast<HANDLE>(0x7777)};
  EXPECT_EQ(WaitForMultipleObjects(2, bogus, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);

  CloseHandle(a);
  CloseHandle(b);
  CloseHandle(mutex);
  // A second close of the same handle fails with ERROR_INVALID_HANDLE.
  EXPECT_FALSE(CloseHandle(a));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST(ObjectNames, EveryNameStaysInsideTheRuntimeFolder) {
  const std::string folder = platform::UserRuntimeFolder();
  const std::set<std::string> homeBefore = FolderEntries(testenv::Home());
  const std::set<std::string> before = FolderEntries(folder);
  // Names with slashes, dot segments, absolute paths and backslashes, an escaped-looking "a%2Fb"
  // next to "a/b", and a 300-character name. Each must become its own object without colliding
  // with the others.
  const std::vector<std::string> names = {"Quenvardis Animated Wallpaper pause event", "a/b", "a%2Fb", "..", ".",
                                          "../../escape", "/etc/passwd", "x\\..\\y", std::string(300, 'n')};
  std::vector<HANDLE> handles;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    HANDLE h = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS)) << "each name is its own object";
    handles.push_back(h);
    HANDLE again = OpenEventA(SYNCHRONIZE, FALSE, name.c_str());
    EXPECT_NE(again, nullptr);
    CloseHandle(again);
  }
  std::set<std::string> added;
  for (const std::string& entry : FolderEntries(folder))
    if (!before.count(entry) && entry != "objects.lock") added.insert(entry);
  EXPECT_EQ(added.size(), names.size());
  EXPECT_EQ(FolderEntries(testenv::Home()), homeBefore);
  for (HANDLE h : handles) CloseHandle(h);
}

TEST(KernelCriticalSection, GuardsACounterAcrossThreads) {
  struct Shared {
    CRITICAL_SECTION cs;
    long plain = 0;
    LONG atomic = 0;
  } shared;
  InitializeCriticalSection(&shared.cs);
  auto work = [](LPVOID p) -> DWORD {
    Shared* s = static_cast<Shared*>(p);
    // Four threads of 10000 iterations each, so both counters must end at 40000. The nested enter
    // and leave show that the owning thread may re-enter.
    for (int i = 0; i < 10000; ++i) {
      EnterCriticalSection(&s->cs);
      EnterCriticalSection(&s->cs);  // re-entry by the owner
      ++s->plain;
      LeaveCriticalSection(&s->cs);
      LeaveCriticalSection(&s->cs);
      InterlockedIncrement(&s->atomic);
    }
    return 0;
  };
  HANDLE threads[4];
  for (HANDLE& t : threads) t = CreateThread(nullptr, 0, work, &shared, 0, nullptr);
  EXPECT_EQ(WaitForMultipleObjects(4, threads, TRUE, 60000), WAIT_OBJECT_0);
  for (HANDLE t : threads) CloseHandle(t);
  DeleteCriticalSection(&shared.cs);
  EXPECT_EQ(shared.plain, 40000);
  EXPECT_EQ(shared.atomic, 40000);
  // InterlockedDecrement returns the new value and InterlockedExchange returns the old one, so
  // 40000 becomes 39999 and then 5.
  EXPECT_EQ(InterlockedDecrement(&shared.atomic), 39999);
  EXPECT_EQ(InterlockedExchange(&shared.atomic, 5), 39999);
  EXPECT_EQ(shared.atomic, 5);
}

}  // namespace
