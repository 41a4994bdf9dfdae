// The registry store between processes and on disk: values written by one process
// and read by another, concurrent writers, a writer killed mid-write, the text file
// and its damaged lines. Child processes are this executable, started with
// LUMIVALE_TEST_CHILD=1 (same $LUMIVALE_HOME) and a filter naming one RegistryChild test.
#include <gtest/gtest.h>

#include <windows.h>

#include <lumivale/diagnostics.h>
#include <lumivale/registry_testhooks.h>

#include "platform/win32/kernel/registry_store.h"
#include "registry_test_keys.h"
#include "support/test_env.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

// Walked by StartChild, which appends every inherited variable after the ones it adds, so a child
// sees the parent's whole environment.
extern char** environ;

namespace {

// Written under HKEY_LOCAL_MACHINE by the parent and under HKEY_CURRENT_USER by the child's
// answer; the two hives keep separate keys at the same path.
const char kRoundTripKey[] = "Software\\Quenvardis\\RoundTrip";
// Shared by both kill tests: the child that dies in its first write, and the child that rewrites
// Blob and Counter until it is killed.
const char kLoopKey[] = "Software\\Quenvardis\\Loop";
// Both writers of ConcurrentWritersLoseNothing add values to this one key at the same time.
const char kSharedKey[] = "Software\\Quenvardis\\Shared";
// Every Blob written by WritesUntilKilled has exactly this size, so the consistency check treats
// any other size as a torn write.
const size_t kBlobSize = 64 * 1024;
// Each of the two concurrent writers adds this many names, so the shared key must end with 200
// values.
const int kValuesPerWriter = 100;

// One expected value: its name, its type and its raw bytes; std::string carries zero bytes and any
// byte value.
struct ValueCase {
  const char* name;
  DWORD type;
  std::string data;
};

// Every kind of value the store must give back byte for byte.
const std::vector<ValueCase>& Cases() {
  // Built once, on the first call. Strings with zero bytes use the length constructor so the zeros
  // stay: WithZero is 4 bytes and List is 5. The list covers a string without a terminator, a
  // 2-byte DWORD, empty data, an unknown type, the default value (empty name) and a name that
  // needs escapes.
  static const std::vector<ValueCase> cases = {
      {"Volume", REG_SZ, "2: 50"},  // no terminating zero
      {"WithZero", REG_SZ, std::string("abc\0", 4)},
      {"Path", REG_EXPAND_SZ, "%TEMP%\\logs"},
      {"Flags", REG_DWORD, std::string("\x2a\0\0\x80", 4)},
      {"ShortDword", REG_DWORD, std::string("\x01\x02", 2)},
      {"Blob", REG_BINARY, std::string("\0\xff\"\\\n\r\t\x7f\x80 x%[]@=:", 17)},
      {"Empty", REG_SZ, ""},
      {"EmptyBinary", REG_BINARY, ""},
      {"List", REG_MULTI_SZ, std::string("a\0b\0\0", 5)},
      {"Custom", 0x1234, "raw"},
      {"", REG_SZ, "the default value"},
      {"Name \"quoted\" \\ \xe9 [x]", REG_SZ, "\xd0\x9f\xd1\x80"},
  };
  return cases;
}

using regtest::Create;

// The length is data.size() and nothing is added: "2: 50" stores 5 bytes, and an empty string
// stores 0.
LSTATUS Set(HKEY key, const std::string& name, DWORD type, const std::string& data) {
  return RegSetValueExA(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()), DWORD(data.size()));
}

// The value's type and bytes, or false when it cannot be read.
bool Get(HKEY key, const std::string& name, DWORD& type, std::string& data) {
  // Asks for the size first with a null buffer, then reads into a buffer of that size. If the
  // value changes between the two reads, the second call fails or reports another size, and the
  // result is false, as it is for a missing value.
  DWORD size = 0;
  if (RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
  data.assign(size, '\0');
  return RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data[0]), &size) ==
             ERROR_SUCCESS &&
         size == data.size();
}

// Returns "<missing>" for an unreadable value, so a failed comparison shows the absence in its
// message.
std::string GetString(HKEY key, const std::string& name) {
  DWORD type = 0;
  std::string data;
  return Get(key, name, type, data) ? data : "<missing>";
}

// Checks each case for its type and bytes, then checks the key's value count, so a store that kept
// an extra value also fails.
void ExpectCases(HKEY key) {
  for (const ValueCase& c : Cases()) {
    DWORD type = 0;
    std::string data;
    ASSERT_TRUE(Get(key, c.name, type, data)) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
    EXPECT_EQ(data, c.data) << c.name;
  }
  DWORD values = 0;
  ASSERT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  // Twelve cases, so exactly twelve values.
  EXPECT_EQ(values, Cases().size());
}

// Starts this executable running the one child test `test`, with `env` added.
pid_t StartChild(const std::string& test, const std::vector<std::string>& env = {}) {
  // The child marker comes first, then the caller's variables, then the inherited environment.
  std::vector<std::string> vars = {"LUMIVALE_TEST_CHILD=1"};
  vars.insert(vars.end(), env.begin(), env.end());
  for (char** e = environ; *e; ++e) vars.push_back(*e);
  std::vector<char*> envp;
  // These pointers reach into vars, which lives until this function returns; the forked child uses
  // its own copy of that memory for execve.
  for (std::string& v : vars) envp.push_back(&v[0]);
  envp.push_back(nullptr);
  // Selects exactly one child test, so the child runs nothing else.
  std::string filter = "--gtest_filter=RegistryChild." + test;
  char* argv[] = {const_cast<char*>(testenv::SelfPath()), &filter[0], nullptr};
  pid_t pid = fork();
  // In the child: if execve fails, _exit(127) ends it at once, so the forked copy never goes on to
  // run the parent's tests or its exit handlers.
  if (pid == 0) {
    execve(argv[0], argv, envp.data());
    _exit(127);
  }
  return pid;
}

int WaitChild(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  // A normal exit gives its exit code. Death by a signal gives 128 plus the signal, so SIGKILL (9)
  // gives 137. A failed waitpid gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Blocks until the child ends; the child's gtest exit code is 0 only when all its checks passed.
int RunChild(const std::string& test, const std::vector<std::string>& env = {}) {
  return WaitChild(StartChild(test, env));
}

// Reads at most four bytes. A missing value, or one too large for the buffer, gives 0, so a fresh
// Counter starts counting at 0.
DWORD ReadDword(HKEY key, const char* name) {
  DWORD value = 0, size = sizeof value;
  if (RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS) return 0;
  return value;
}

std::string ReadFile(const std::string& path) {
  // Binary mode keeps every byte, including the \r of a \r\n line, which the byte-exact file
  // comparisons depend on.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces a whole file the way an editor does (new file, rename).
void ReplaceFile(const std::string& path, const std::string& text) {
  // The temporary file sits beside the target, so the rename swaps in the new text as a whole.
  std::string temp = path + ".edit";
  {
    // The inner scope closes the stream, which flushes the text before the rename.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
  }
  ASSERT_EQ(std::rename(temp.c_str(), path.c_str()), 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Child halves: skipped unless started by a test below.
// ---------------------------------------------------------------------------

class RegistryChild : public ::testing::Test {
 protected:
  // A normal run of the whole executable reaches these tests too and skips them; StartChild sets
  // the marker.
  void SetUp() override {
    if (!std::getenv("LUMIVALE_TEST_CHILD")) GTEST_SKIP() << "runs only as a child process";
  }
};

// Runs in a second process. It reads back every case the parent wrote under HKLM, then writes an
// answer under HKCU for the parent to read, so data flows both ways.
TEST_F(RegistryChild, ReadsCasesThenAnswers) {
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRoundTripKey, 0, KEY_READ | KEY_WOW64_64KEY, &key), ERROR_SUCCESS);
  ExpectCases(key);
  RegCloseKey(key);
  HKEY answer = Create(HKEY_CURRENT_USER, kRoundTripKey);
  ASSERT_EQ(Set(answer, "Answer", REG_SZ, "from the child"), ERROR_SUCCESS);
  RegCloseKey(answer);
}

// Started with the read-only switch. A create with write access and a value set on the HKLM root
// must both be refused, while the HKCU root still takes a value.
TEST_F(RegistryChild, FindsHklmReadOnly) {
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kRoundTripKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(Set(HKEY_LOCAL_MACHINE, "Denied", REG_SZ, "x"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Set(HKEY_CURRENT_USER, "Allowed", REG_SZ, "x"), ERROR_SUCCESS);
}

// Writes child0 to child99, which never clash with the parent's parent0 to parent99, so any lost
// value shows by its name.
TEST_F(RegistryChild, WritesOwnValues) {
  HKEY key = Create(HKEY_CURRENT_USER, kSharedKey);
  for (int i = 0; i < kValuesPerWriter; ++i) ASSERT_EQ(Set(key, "child" + std::to_string(i), REG_SZ, "c"), ERROR_SUCCESS);
  RegCloseKey(key);
}

// Started with the kill-mid-write switch, so the Set below must not return: the parent expects
// death by SIGKILL. If it does return, the failure makes the child exit with 1 instead of 137.
TEST_F(RegistryChild, DiesInItsFirstWrite) {
  HKEY key = Create(HKEY_CURRENT_USER, kLoopKey);  // exists: opening writes nothing
  Set(key, "Value", REG_SZ, "new");
  ADD_FAILURE() << "still alive after the write";
}

// Writes a uniform blob, then its counter, until killed (or orphaned).
TEST_F(RegistryChild, WritesUntilKilled) {
  HKEY key = Create(HKEY_CURRENT_USER, kLoopKey);
  // Continues from the stored Counter, so each round numbers on from the last one; when Counter is
  // absent it starts at 0.
  DWORD n = ReadDword(key, "Counter");
  // Stops once getppid() returns 1, after its parent is gone, or after a million rounds.
  while (getppid() != 1 && n < 1000000) {
    ++n;
    // The letter follows n: n = 27 gives 'B'. Blob is written before Counter, so the stored blob
    // belongs either to Counter or to Counter + 1.
    ASSERT_EQ(Set(key, "Blob", REG_BINARY, std::string(kBlobSize, char('A' + n % 26))), ERROR_SUCCESS);
    // Counter is stored as the four raw bytes of n, the form ReadDword reads back.
    ASSERT_EQ(Set(key, "Counter", REG_DWORD, std::string(reinterpret_cast<char*>(&n), 4)), ERROR_SUCCESS);
  }
}

// ---------------------------------------------------------------------------
// Tests
// ---------------------------------------------------------------------------

TEST(RegistryProcesses, ValuesWrittenByOneProcessAreReadExactlyByAnother) {
  // The parent writes every case under HKLM and flushes before starting the child, which must then
  // read them from its own process.
  HKEY key = Create(HKEY_LOCAL_MACHINE, kRoundTripKey);
  for (const ValueCase& c : Cases()) ASSERT_EQ(Set(key, c.name, c.type, c.data), ERROR_SUCCESS) << c.name;
  ASSERT_EQ(RegFlushKey(key), ERROR_SUCCESS);
  RegCloseKey(key);

  // 0 means every check in the child passed.
  ASSERT_EQ(RunChild("ReadsCasesThenAnswers"), 0);

  HKEY answer = nullptr;
  // The answer the child wrote under HKCU must be visible here.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kRoundTripKey, 0, KEY_READ, &answer), ERROR_SUCCESS);
  EXPECT_EQ(GetString(answer, "Answer"), "from the child");
  RegCloseKey(answer);
}

TEST(RegistryProcesses, EnvironmentSwitchMakesHklmReadOnlyInChild) {
  // The switch goes only into the child's environment.
  EXPECT_EQ(RunChild("FindsHklmReadOnly", {"LUMIVALE_REGISTRY_HKLM_READONLY=1"}), 0);
  DWORD size = 0;
  // Afterwards, in the parent's view, the refused value is absent and the allowed one is present.
  EXPECT_EQ(RegQueryValueExA(HKEY_LOCAL_MACHINE, "Denied", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegQueryValueExA(HKEY_CURRENT_USER, "Allowed", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
}

TEST(RegistryProcesses, ConcurrentWritersLoseNothing) {
  // Both processes write to the same key at once, each with its own names.
  HKEY key = Create(HKEY_CURRENT_USER, kSharedKey);
  pid_t child = StartChild("WritesOwnValues");
  for (int i = 0; i < kValuesPerWriter; ++i) ASSERT_EQ(Set(key, "parent" + std::to_string(i), REG_SZ, "p"), ERROR_SUCCESS);
  // Waits before reading back, so all 200 writes have finished.
  ASSERT_EQ(WaitChild(child), 0);

  // All 200 names must be present: neither process's save may drop the other's values.
  for (int i = 0; i < kValuesPerWriter; ++i) {
    EXPECT_EQ(GetString(key, "parent" + std::to_string(i)), "p") << i;
    EXPECT_EQ(GetString(key, "child" + std::to_string(i)), "c") << i;
  }
  RegCloseKey(key);
}

TEST(RegistryProcesses, WriterDyingHalfWayLeavesThePreviousStore) {
  // Sets up a known store state, then snapshots the file bytes before the child's fatal write.
  HKEY key = Create(HKEY_CURRENT_USER, kLoopKey);
  ASSERT_EQ(Set(key, "Value", REG_SZ, "old"), ERROR_SUCCESS);
  ASSERT_EQ(Set(key, "Other", REG_BINARY, std::string(4096, '\x01')), ERROR_SUCCESS);
  std::string store = platform::RegistryStoreFile(HKEY_CURRENT_USER);
  std::string before = ReadFile(store);

  // The child must die by SIGKILL inside its Set. The file must then match the snapshot byte for
  // byte, and both values must still be the old ones.
  ASSERT_EQ(RunChild("DiesInItsFirstWrite", {"LUMIVALE_REGISTRY_KILL_MID_WRITE=1"}), 128 + SIGKILL);
  EXPECT_EQ(ReadFile(store), before);
  EXPECT_EQ(GetString(key, "Value"), "old");
  EXPECT_EQ(GetString(key, "Other"), std::string(4096, '\x01'));

  // A later write still succeeds after the killed writer, and it reads back.
  ASSERT_EQ(Set(key, "Value", REG_SZ, "newer"), ERROR_SUCCESS);
  EXPECT_EQ(GetString(key, "Value"), "newer");
  RegCloseKey(key);
}

// Five rounds: start a writer, read along while it writes, kill it at an arbitrary point, then
// check the store.
TEST(RegistryProcesses, StoreSurvivesWriterKilledMidWrite) {
  HKEY key = Create(HKEY_CURRENT_USER, kLoopKey);
  ASSERT_EQ(Set(key, "Sentinel", REG_SZ, "kept"), ERROR_SUCCESS);
  // Whole or absent, never torn: the sentinel, and a blob of one letter at full size.
  auto consistent = [&](std::string& why) {
    DWORD type = 0;
    std::string blob;
    // A Blob that cannot be read counts as consistent: why is cleared and the lambda returns true.
    // This covers the start, before any Blob exists.
    if (GetString(key, "Sentinel") != "kept") why = "sentinel lost";
    else if (!Get(key, "Blob", type, blob)) why = "";
    else if (blob.size() != kBlobSize) why = "blob of " + std::to_string(blob.size()) + " bytes";
    else if (blob.find_first_not_of(blob[0]) != std::string::npos) why = "mixed blob";
    else return true;
    return why.empty();
  };
  std::string why;
  for (int round = 0; round < 5; ++round) {
    // Each round's child continues from this Counter.
    DWORD start = ReadDword(key, "Counter");
    pid_t child = StartChild("WritesUntilKilled");
    // Read along while the child writes; the deadline only guards against a hang.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Round r waits until Counter has grown by 2 + r, so round 4 waits for six writes, with a
    // 300-microsecond pause between reads.
    while (ReadDword(key, "Counter") < start + 2 + DWORD(round) && std::chrono::steady_clock::now() < deadline) {
      EXPECT_TRUE(consistent(why)) << "while writing, round " << round << ": " << why;
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    // Killed wherever the child has got to, possibly in the middle of a write.
    ASSERT_EQ(kill(child, SIGKILL), 0);
    ASSERT_EQ(WaitChild(child), 128 + SIGKILL);

    DWORD counter = ReadDword(key, "Counter");
    // At least two full rounds of the child must have been stored; a loop that ran out its
    // deadline fails here.
    EXPECT_GE(counter, start + 2) << "round " << round;
    ASSERT_TRUE(consistent(why)) << "after the kill, round " << round << ": " << why;
    // The blob is written before its counter: it holds the counter's letter or the next one.
    DWORD type = 0;
    std::string blob;
    ASSERT_TRUE(Get(key, "Blob", type, blob));
    // For example, Counter 27 allows 'B' (27 % 26 = 1) or 'C'; 'C' appears if the blob for 28 was
    // stored but its counter was not yet.
    EXPECT_TRUE(blob[0] == char('A' + counter % 26) || blob[0] == char('A' + (counter + 1) % 26)) << blob[0];
  }
  // A temporary file left by the killed writer does not stand in the way.
  ASSERT_EQ(Set(key, "After", REG_SZ, "written"), ERROR_SUCCESS);
  EXPECT_EQ(GetString(key, "After"), "written");
  RegCloseKey(key);
}

TEST(RegistryStoreFile, IsPrintableTextWithSections) {
  // Writes every case under a key whose name has spaces, then inspects the raw HKLM file.
  HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Quenvardis\\Lumivale 3D Screensaver");
  for (const ValueCase& c : Cases()) ASSERT_EQ(Set(key, c.name, c.type, c.data), ERROR_SUCCESS);
  RegCloseKey(key);

  std::string text = ReadFile(platform::RegistryStoreFile(HKEY_LOCAL_MACHINE));
  // Only newline and printable ASCII may appear, so the zero bytes, tab, \r, 0x7f and non-ASCII
  // bytes in the cases must all be written escaped.
  for (unsigned char c : text) ASSERT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << int(c);
  // The section header line is followed directly by Volume, the first case written, as a quoted sz
  // value.
  EXPECT_NE(text.find("\n[HKEY_LOCAL_MACHINE\\Software\\Quenvardis\\Lumivale 3D Screensaver]\n"
                      "\"Volume\"=sz:\"2: 50\"\n"),
            std::string::npos)
      << text;
  // The bytes of Flags, 2a 00 00 80, are read little-endian and printed as eight hex digits:
  // 8000002a.
  EXPECT_NE(text.find("\n\"Flags\"=dword:8000002a\n"), std::string::npos) << text;
}

TEST(RegistryStoreFile, DamagedLinesAreSkippedAndTheRestKept) {
  std::string path = platform::RegistryStoreFile(HKEY_CURRENT_USER);
  // Each damaged line is broken in a different way; only Good1, Good2 and the later Good3 can be
  // read. Good2 is padded with spaces and ends in \r\n.
  std::string text =
      "\"Orphan\"=sz:\"before any section\"\n"
      "[HKEY_CURRENT_USER\\Software\\Damaged]\n"
      "\"Good1\"=sz:\"one\"\n"
      "\"Unterminated\"=sz:\"no end\n"
      "\"BadEscape\"=sz:\"\\q\"\n"
      "\"BadType\"=wide:\"x\"\n"
      "\"BadDword\"=dword:12zz5678\n"
      "\"Trailing\"=sz:\"x\" junk\n"
      "no equals sign at all\n"
      "\x01\x02\xff\xfe\n"
      "  \"Good2\"=binary:\"\\x00\\x01\"  \r\n"
      "[HKEY_CURRENT_USER\\Software\\Broken%zz]\n"
      "\"InBrokenSection\"=sz:\"dropped\"\n"
      "[HKEY_LOCAL_MACHINE\\Software\\WrongHive]\n"
      "\"AlsoDropped\"=sz:\"x\"\n"
      "[HKEY_CURRENT_USER\\Software\\Damaged\\Sub]\n"
      "\"Good3\"=dword:00000010\n"
      "\"Good3\"=dword:00000011\n";  // a repeated name: the later line wins
  // The file is replaced under the running store, which must read the new text at its next call.
  ReplaceFile(path, text);

  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Damaged", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  DWORD values = 0, subKeys = 0;
  ASSERT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  // Only Good1 and Good2 are values of Software\Damaged; every other line of that section cannot
  // be read.
  EXPECT_EQ(values, 2u);
  EXPECT_EQ(subKeys, 1u);  // "Sub"; the broken section made nothing
  EXPECT_EQ(GetString(key, "Good1"), "one");
  EXPECT_EQ(GetString(key, "Good2"), std::string("\0\x01", 2));
  HKEY sub = nullptr;
  ASSERT_EQ(RegOpenKeyExA(key, "Sub", 0, KEY_READ, &sub), ERROR_SUCCESS);
  EXPECT_EQ(ReadDword(sub, "Good3"), 0x11u);
  // Starts at 9, so a call that left it unset cannot pass as 0.
  DWORD rootValues = 9;
  ASSERT_EQ(RegQueryInfoKeyA(HKEY_CURRENT_USER, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &rootValues,
                             nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(rootValues, 0u);  // the orphan line belonged nowhere

  // The next write keeps everything that was readable.
  ASSERT_EQ(Set(key, "Good4", REG_SZ, "four"), ERROR_SUCCESS);
  std::string rewritten = ReadFile(path);
  // The readable values in the form they had, plus the new one.
  for (const char* kept : {"\"Good1\"=sz:\"one\"", "\"Good2\"=binary:\"\\x00\\x01\"", "\"Good3\"=dword:00000011",
                           "\"Good4\"=sz:\"four\""}) {
    EXPECT_NE(rewritten.find(kept), std::string::npos) << kept << "\n" << rewritten;
  }
  // ... and every line it could not read, where it was: the new value follows the key's last value.
  const std::string good2 = "  \"Good2\"=binary:\"\\x00\\x01\"  \r\n";
  // The expected text is the file byte for byte, with only the Good4 line inserted after Good2's
  // line, spaces and \r\n included, since Good2 is the last value line of Software\Damaged. Both
  // Good3 lines and every damaged line stay.
  std::string expected = text;
  expected.insert(expected.find(good2) + good2.size(), "\"Good4\"=sz:\"four\"\n");
  EXPECT_EQ(rewritten, expected);
  RegCloseKey(sub);
  RegCloseKey(key);
}

// The registry's log lines, through the platform's diagnostic sink.
std::vector<std::string>& Reported() {
  // A function-local static, so the capture-less sink lambda can reach it.
  static std::vector<std::string> lines;
  return lines;
}

TEST(RegistryStoreFile, BrokenHivesKeepEveryByteThePlayerDidNotChange) {
  // The section header of the key that both writes go to.
  const char kPlayerKey[] = "[HKEY_LOCAL_MACHINE\\Software\\Quenvardis]";
  std::string garbage;
  // A fixed seed, so every run builds the same 200 KiB: each step multiplies and adds, and bits 16
  // to 23 become one byte.
  uint32_t seed = 12345;
  while (garbage.size() < 200 * 1024) {
    seed = seed * 1103515245u + 12345u;
    garbage += char(seed >> 16);
  }
  const struct {
    const char* what;
    std::string text;
    std::string expected;  // after the player's two writes
    int line;              // the first line that cannot be read
  } cases[] = {
      {"a value without its type",
       std::string(kPlayerKey) + "\n\"DisableAnalytics\"=\"1\"\n\"SessionCount\"=sz:\"4\"\n; mine\n",
       std::string(kPlayerKey) + "\n\"DisableAnalytics\"=\"1\"\n\"SessionCount\"=sz:\"5\"\n\"ClientId\"=sz:\"abc\"\n; mine\n",
       2},
      {"a section without its ]",
       "; hand edited\n[HKEY_LOCAL_MACHINE\\Software\\Quenvardis\n\"DisableAnalytics\"=sz:\"1\"\n\"Other\"=dword:00000001",
       "; hand edited\n[HKEY_LOCAL_MACHINE\\Software\\Quenvardis\n\"DisableAnalytics\"=sz:\"1\"\n\"Other\"=dword:00000001\n\n" +
           std::string(kPlayerKey) + "\n\"SessionCount\"=sz:\"5\"\n\"ClientId\"=sz:\"abc\"\n",
       2},
      {"200 KB of garbage", garbage, "", 0},
  };
  platform::SetDiagnosticSink([](const char* line) { Reported().push_back(line); });
  const std::string path = platform::RegistryStoreFile(HKEY_LOCAL_MACHINE);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Reported().clear();
    // Each case replaces the whole HKLM file; the two writes must then keep every byte they did
    // not touch.
    ReplaceFile(path, c.text);
    HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Quenvardis");
    ASSERT_EQ(Set(key, "SessionCount", REG_SZ, "5"), ERROR_SUCCESS);
    ASSERT_EQ(Set(key, "ClientId", REG_SZ, "abc"), ERROR_SUCCESS);
    RegCloseKey(key);
    const std::string written = ReadFile(path);
    if (!c.expected.empty()) {
      EXPECT_EQ(written, c.expected);
      ASSERT_EQ(Reported().size(), 1u);  // one line at the first read, not one per write
      EXPECT_NE(Reported()[0].find(path + ": line " + std::to_string(c.line) + " "), std::string::npos) << Reported()[0];
    } else {
      // Garbage has no expected text: its bytes must come back unchanged at the start of the file,
      // with ClientId somewhere after them.
      ASSERT_GE(written.size(), garbage.size());
      EXPECT_EQ(written.compare(0, garbage.size(), garbage), 0);
      EXPECT_NE(written.find("\"ClientId\"=sz:\"abc\""), std::string::npos);
      EXPECT_EQ(Reported().size(), 1u);
    }
  }
  // Cleared so that later tests do not report into Reported.
  platform::SetDiagnosticSink(nullptr);
}

TEST(RegistryStoreFile, KeysDeeperThanWindowsNestsAreRefused) {
  // Software plus 511 levels of L makes 512 levels in all, which is accepted; one more level is
  // refused.
  std::string deepest = "Software";
  for (int level = 1; level < 512; ++level) deepest += "\\L";
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, deepest.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  HKEY below = nullptr;
  EXPECT_EQ(RegCreateKeyExA(key, "One more", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &below, nullptr),
            ERROR_INVALID_PARAMETER);
  RegCloseKey(key);
  ASSERT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, deepest.c_str()), ERROR_SUCCESS);

  // A file naming a deeper key: the line is not read (and kept), the rest is.
  std::string section = "[HKEY_CURRENT_USER";
  // 2000 levels, far past the limit above.
  for (int level = 0; level < 2000; ++level) section += "\\L";
  const std::string path = platform::RegistryStoreFile(HKEY_CURRENT_USER);
  // The deep section holds a value, and Shallow follows as a normal section.
  ReplaceFile(path, section + "]\n\"Deep\"=sz:\"x\"\n[HKEY_CURRENT_USER\\Shallow]\n\"Near\"=sz:\"y\"\n");
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Shallow", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  EXPECT_EQ(GetString(key, "Near"), "y");
  ASSERT_EQ(Set(key, "More", REG_SZ, "z"), ERROR_SUCCESS);
  RegCloseKey(key);
  // The deep section created none of its keys, not even L at the first level.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "L", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  // The unreadable header is kept as the first bytes of the rewritten file.
  EXPECT_EQ(ReadFile(path).compare(0, section.size(), section), 0);
}

// Mutated hive texts (a table of seeds, changed by a fixed random sequence): reading never fails,
// writing back an unchanged tree gives the text byte for byte, and a written change reads back.
TEST(RegistryStoreText, MutatedFilesRoundTripAroundTheirUnreadableLines) {
  using platform::registry::FormatHive;
  using platform::registry::FormatHiveKeeping;
  using platform::registry::HiveLayout;
  using platform::registry::Key;
  using platform::registry::ParseHive;
  // Three seed texts: names that differ only in case, a root section after a comment and a blank
  // line, a %-escaped name, an unterminated last line, a repeated section and padded lines.
  const std::string seeds[] = {
      "[HKEY_CURRENT_USER\\Software\\A]\n\"x\"=sz:\"1\"\n\"X\"=sz:\"2\"\n[HKEY_CURRENT_USER\\Software\\A\\B]\n@=dword:00000001\n",
      "; c\n\n[HKEY_CURRENT_USER]\n\"Root\"=binary:\"\\x00\\xff\"\r\n[HKEY_CURRENT_USER\\S%5d]\n\"q\"=qword:\"12345678\"",
      "[HKEY_CURRENT_USER\\A]\n[HKEY_CURRENT_USER\\A]\n\"v\"=type(77):\"raw\"\n  \"w\"=expand_sz:\"%TEMP%\"  \n",
  };
  uint32_t seed = 20261214;
  // A fixed linear congruential sequence, so every run makes the same mutations; next(range) takes
  // the bits from bit 8 up, modulo range.
  auto next = [&seed](uint32_t range) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % range;
  };
  int withDamage = 0;
  for (int round = 0; round < 600; ++round) {
    std::string text = seeds[round % 3];
    // One to four changes per round: overwrite a byte, erase up to 8 bytes, insert a copy of up to
    // 12 bytes taken from elsewhere, or insert one character from the literal of structural
    // characters.
    for (int change = 0, changes = 1 + int(next(4)); change < changes && !text.empty(); ++change) {
      const size_t at = next(uint32_t(text.size()));
      switch (next(4)) {
        case 0: text[at] = char(next(256)); break;
        case 1: text.erase(at, 1 + next(8)); break;
        case 2: text.insert(at, text.substr(next(uint32_t(text.size())), 1 + next(12))); break;
        default: text.insert(at, 1, "[]\"=:\\\n\r%x"[next(11)]);
      }
    }
    SCOPED_TRACE(::testing::PrintToString(text));
    Key root;
    HiveLayout layout;
    // Returns the number of unreadable lines; layout records what is needed to write the text back
    // as it was.
    const int unreadable = ParseHive(text, "HKEY_CURRENT_USER", root, &layout);
    withDamage += unreadable > 0;
    // With nothing changed, writing back must give the mutated text byte for byte, damage
    // included.
    ASSERT_EQ(FormatHiveKeeping(root, "HKEY_CURRENT_USER", layout), text);

    Key* software = root.FindSubkey("Software");
    // Texts without a Software key, such as the third seed, get one.
    if (!software) software = root.AddSubkey("Software");
    // An Added value that a mutation already produced is replaced, not duplicated.
    if (software->FindValue("Added")) software->RemoveValue("Added");
    software->values.push_back({"Added", REG_SZ, "new"});
    const std::string written = FormatHiveKeeping(root, "HKEY_CURRENT_USER", layout);
    Key reread;
    HiveLayout rereadLayout;
    // The written text must have the same number of unreadable lines and, formatted without
    // layout, the same tree.
    EXPECT_EQ(ParseHive(written, "HKEY_CURRENT_USER", reread, &rereadLayout), unreadable);
    EXPECT_EQ(FormatHive(reread, "HKEY_CURRENT_USER"), FormatHive(root, "HKEY_CURRENT_USER"));
  }
  EXPECT_GT(withDamage, 100);  // the mutations do reach the unreadable paths
}
