// Real crashes: crash_child (the player's crash handling in a small program) and the player itself
// fault, leave the dump, restart with "/SHOWEXCEPTION" and mail log and dump to a loopback SMTP sink
// (smtp_sink.py) over STARTTLS, at most once a day.
#include "tests/player/player_process.h"

#include "tests/platform/wininet/loopback_https.h"

#include <csignal>
#include <map>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>

extern char** environ;

namespace {

const char kCrashChild[] = LUMIVALE_CRASH_CHILD;
const char kQuenvardis[] = "Software\\Quenvardis";
const char kReportKey[] = "Software\\Quenvardis\\Lumivale 3D Screensaver";
const std::string kBoundary = "==cd42448edf10bca4640bc7d6365e1961==";

std::string DecodeBase64(const std::string& text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0, count = 0;
  for (char c : text) {
    const size_t value = alphabet.find(c);
    if (value == std::string::npos) continue;  // line ends and the fill
    bits = bits << 6 | unsigned(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += char((bits >> count) & 0xFF);
    }
  }
  return out;
}

// The parts of a stored message: file name -> decoded content.
std::map<std::string, std::string> Attachments(const std::string& message) {
  std::map<std::string, std::string> parts;
  const std::string nameTag = "filename=\"";
  for (size_t at = message.find(nameTag); at != std::string::npos; at = message.find(nameTag, at + 1)) {
    const size_t nameEnd = message.find('"', at + nameTag.size());
    const size_t start = message.find("\r\n\r\n", nameEnd) + 4;
    const size_t end = message.find("\r\n\r\n", start);
    parts[message.substr(at + nameTag.size(), nameEnd - at - nameTag.size())] = DecodeBase64(message.substr(start, end - start));
  }
  return parts;
}

class CrashProcess : public PlayerProcess {
protected:
  void SetUp() override {
    PlayerProcess::SetUp();
    certificates = NewFolder("certs");
    ASSERT_TRUE(testnet::MakeCertificates(certificates));
    mails = NewFolder("mails");
    setenv("LUMIVALE_CA_FILE", (certificates + "/ca.pem").c_str(), 1);
    setenv("LUMIVALE_DIALOG_SCRIPT", "199: click 202", 1);
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    dumpFile = platform::MapPath((std::string(temp) + "minidump.dmp").c_str());
    RegRemoveValue(HKEY_LOCAL_MACHINE, kReportKey, "LastErrorReportTime", true);
  }
  void TearDown() override {
    StopSink();
    unsetenv("LUMIVALE_DIALOG_SCRIPT");
    unsetenv("LUMIVALE_CA_FILE");
    PlayerProcess::TearDown();
  }

  // The sink in `mode` with the certificate `name` (".pem"/".key" in the certificate folder); the
  // report settings point at it with the time-out `timeout`.
  bool StartSink(const std::string& mode, const std::string& name = "localhost", const char* timeout = "10") {
    const std::string portFile = mails + "/port";
    std::remove(portFile.c_str());
    std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    std::vector<std::string> args = {python, LUMIVALE_SMTP_SINK_SCRIPT, mode, certificates + "/" + name + ".pem",
                                     certificates + "/" + name + ".key", portFile, mails};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    if (posix_spawnp(&sinkPid, python.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
    int port = 0;
    if (!testnet::WaitUntil([&] { return bool(std::ifstream(portFile) >> port); }, 10000)) return false;
    return RegWriteString(HKEY_LOCAL_MACHINE, kQuenvardis, "ReportMailServer",
                          "smtp://127.0.0.1:" + std::to_string(port), true) == S_OK &&
           RegWriteString(HKEY_LOCAL_MACHINE, kQuenvardis, "ReportMailTimeout", timeout, true) == S_OK;
  }
  void StopSink() {
    if (sinkPid <= 0) return;
    kill(sinkPid, SIGKILL);
    waitpid(sinkPid, nullptr, 0);
    sinkPid = -1;
  }

  int MailCount() {
    int count = 0;
    for (const std::string& name : FilesIn(mails)) count += name.size() > 4 && name.substr(name.size() - 4) == ".env";
    return count;
  }
  int Restarts() { return CountOf(Bytes(workFolder + "/restarts.txt"), "restart"); }

  // The raw "LastErrorReportTime" value; empty when there is none.
  static std::string StoredDate() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kReportKey, 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) return "";
    char data[64] = {};
    DWORD size = sizeof data, type = 0;
    const LSTATUS status =
        RegQueryValueExA(key, "LastErrorReportTime", nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS && type == REG_SZ ? std::string(data, size) : "";
  }

  std::string certificates, mails, dumpFile;
  pid_t sinkPid = -1;
};

}  // namespace

TEST_F(CrashProcess, EachFaultLeavesItsDumpAndTheWholeLogThenRestarts) {
  // "Don't send": the restart asks, nothing is stored and nothing sent.
  setenv("LUMIVALE_DIALOG_SCRIPT", "199: click 200", 1);
  const struct {
    const char* fault;
    const char* code;
  } cases[] = {{"null", "code C0000005 EXCEPTION_ACCESS_VIOLATION\n"},
               {"divide", "code C0000094 EXCEPTION_INT_DIVIDE_BY_ZERO\n"},
               {"abort", "code 40000015 STATUS_FATAL_APP_EXIT\n"},
               {"throw", "code E06D7363 EXCEPTION_CPP_EH\n"},
               {"locked", "code C0000005 EXCEPTION_ACCESS_VIOLATION\n"}};
  int restarts = 0;
  for (const auto& c : cases) {
    std::remove(dumpFile.c_str());
    EXPECT_EQ(ExitCode(Start(c.fault, kCrashChild), 10000), 1u) << c.fault;
    const std::string dump = Bytes(dumpFile);
    EXPECT_EQ(dump.rfind("LUMIVALE DUMP 1\n" + std::string(c.code), 0), 0u) << c.fault << "\n" << dump.substr(0, 200);
    EXPECT_NE(dump.find(" crash_child+0x"), std::string::npos) << c.fault;
    EXPECT_EQ(dump.substr(dump.size() < 4 ? 0 : dump.size() - 4), "END\n") << c.fault;
    const std::string log = Log();
    for (const char* line : {"before the fault 0", "before the fault 2", "held back 0", "held back 3"})
      EXPECT_NE(log.find(line), std::string::npos) << c.fault << ": " << line;
    EXPECT_TRUE(testnet::WaitUntil([&] { return Restarts() == restarts + 1; }, 10000)) << c.fault;
    restarts = Restarts();
  }
  Sleep(500);  // the last restart's answer
  EXPECT_EQ(StoredDate(), "");
}

TEST_F(CrashProcess, TheReportIsMailedOverStartTlsOnceADay) {
  ASSERT_TRUE(StartSink("starttls"));
  EXPECT_EQ(ExitCode(Start("null", kCrashChild), 10000), 1u);
  ASSERT_TRUE(testnet::WaitUntil([&] { return MailCount() == 1; }, 20000));
  const std::string envelope = Bytes(mails + "/mail-1.env");
  EXPECT_EQ(envelope, "from <crash-reports@lumivale.example>\nto <crash-reports@lumivale.example>\ntls 1\n");
  const std::string message = Bytes(mails + "/mail-1.eml");
  EXPECT_EQ(message.rfind("To: <crash-reports@lumivale.example>\r\n"
                          "From: Lumivale 3D Screensaver <Lumivale_3D_Screensaver@lumivale.example>\r\n"
                          "Subject: Crash report data\r\n"
                          "Content-Type: multipart/mixed; boundary=\"" + kBoundary + "\"\r\n",
                          0),
            0u);
  const std::map<std::string, std::string> parts = Attachments(message);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts.at("Lumivale.txt"), Bytes(logFolder + "/Lumivale.log"));
  EXPECT_EQ(parts.at("minidump.dmp"), Bytes(dumpFile));
  EXPECT_FALSE(parts.at("Lumivale.txt").empty());

  const std::string date = StoredDate();
  EXPECT_EQ(date.size(), 7u);
  EXPECT_EQ(date.back(), '\0');

  // The same day again: the crashed process ends without a restart.
  EXPECT_EQ(ExitCode(Start("null", kCrashChild), 10000), 1u);
  Sleep(1000);
  EXPECT_EQ(Restarts(), 1);
  EXPECT_EQ(MailCount(), 1);
}

TEST_F(CrashProcess, NothingLeavesWithoutVerifiedTlsAndADeadServerCannotHoldTheReport) {
  const struct {
    const char* mode;
    const char* certificate;
    const char* timeout;
  } cases[] = {{"none", "localhost", "10"}, {"starttls", "other", "10"}, {"silent", "localhost", "3"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(StartSink(c.mode, c.certificate, c.timeout)) << c.mode;
    EXPECT_EQ(ExitCode(Start("/SHOWEXCEPTION", kCrashChild), 10000), 1u) << c.mode << " " << c.certificate;
    EXPECT_EQ(MailCount(), 0) << c.mode << " " << c.certificate;
    StopSink();
    RegRemoveValue(HKEY_LOCAL_MACHINE, kReportKey, "LastErrorReportTime", true);
  }
}

TEST_F(CrashProcess, ThePlayerRestartsAndMailsItsLogAfterAFaultOrAnInternalError) {
  // The device set-up's "Error in" takes the crash callback's path, without a dump of its own.
  const std::string machine = NewFolder("machine") + "/machine.json";
  std::ofstream(machine) << R"({"adapters": [{"caps": "sm3"}],
                               "scripts": [{"call": "CreateDevice", "result": "0x8876086A", "count": 0}]})";
  const struct {
    bool sigsegv;
    const char* logged;
  } cases[] = {{true, "Init units\n"}, {false, "Error in "}};
  for (const auto& c : cases) {
    ASSERT_TRUE(StartSink("starttls"));
    std::remove(dumpFile.c_str());
    if (!c.sigsegv) setenv("LUMIVALE_MACHINE", machine.c_str(), 1);
    HANDLE player = Start("/s");
    ASSERT_TRUE(WaitForLog(c.logged)) << c.logged;
    if (c.sigsegv) {
      // To the main thread once loaded: a signal that lands inside the allocator would leave the
      // report's allocations waiting for the watchdog, as a real fault there would.
      Sleep(300);
      const pid_t pid = pid_t(GetProcessId(player));
      ASSERT_EQ(syscall(SYS_tgkill, pid, pid, SIGSEGV), 0);
    }
    EXPECT_EQ(ExitCode(player, 10000), 1u) << c.logged;
    unsetenv("LUMIVALE_MACHINE");
    ASSERT_TRUE(testnet::WaitUntil([&] { return MailCount() == 1; }, 30000)) << c.logged;
    const std::map<std::string, std::string> parts = Attachments(Bytes(mails + "/mail-1.eml"));
    ASSERT_EQ(parts.count("Lumivale.txt"), 1u) << c.logged;
    EXPECT_EQ(parts.at("Lumivale.txt"), Bytes(logFolder + "/Lumivale.log")) << c.logged;
    EXPECT_EQ(parts.count("minidump.dmp"), c.sigsegv ? 1u : 0u) << c.logged;
    if (c.sigsegv) {
      EXPECT_EQ(parts.at("minidump.dmp").rfind("LUMIVALE DUMP 1\ncode C0000005", 0), 0u);
    }
    StopSink();
    for (const std::string& name : FilesIn(mails)) std::remove((mails + "/" + name).c_str());
    RegRemoveValue(HKEY_LOCAL_MACHINE, kReportKey, "LastErrorReportTime", true);
  }
}
