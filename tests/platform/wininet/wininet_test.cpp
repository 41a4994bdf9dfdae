// WinINet on libcurl: the recorder, a loopback HTTPS server with certificates made here,
// the loopback-only switch, and a process that exits with a request in flight.
#include <gtest/gtest.h>

#include <windows.h>
#include <wininet.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "platform/wininet/loopback_https.h"
#include "support/test_env.h"

extern char** environ;

namespace {

// What the status callback saw of one request.
struct Completion {
  std::mutex lock;
  std::condition_variable done;
  bool completed = false;
  DWORD_PTR result = 0;
  DWORD error = 0;
  HINTERNET handle = nullptr;

  bool Wait(int timeoutMs) {
    std::unique_lock<std::mutex> guard(lock);
    return done.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return completed; });
  }
};

void CALLBACK OnStatus(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID info, DWORD) {
  if (status != INTERNET_STATUS_REQUEST_COMPLETE) return;
  Completion* c = reinterpret_cast<Completion*>(context);
  const INTERNET_ASYNC_RESULT* r = static_cast<const INTERNET_ASYNC_RESULT*>(info);
  std::lock_guard<std::mutex> guard(c->lock);
  c->result = r->dwResult;
  c->error = r->dwError;
  c->handle = handle;
  c->completed = true;
  c->done.notify_all();
}

const char* kHeaders = "User-Agent: Probe/1.0\r\nOrigin: https://www.lumivale.example\nsec-fetch-mode: no-cors\n";

// Opens a session, connects and sends one asynchronous POST; the callback reports to `c`.
// Returns the request handle (closed by the caller).
HINTERNET SendPost(const char* host, INTERNET_PORT port, const char* object, Completion& c,
                   const char* headers = kHeaders) {
  HINTERNET session = InternetOpenA("Agent/2", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, INTERNET_FLAG_ASYNC);
  EXPECT_NE(session, nullptr);
  EXPECT_NE(InternetSetStatusCallback(session, &OnStatus), INTERNET_INVALID_STATUS_CALLBACK);
  HINTERNET connect = InternetConnectA(session, host, port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
  EXPECT_NE(connect, nullptr);
  HINTERNET request = HttpOpenRequestA(connect, "POST", object, nullptr, "Application", nullptr,
                                       INTERNET_FLAG_SECURE | INTERNET_FLAG_IGNORE_CERT_CN_INVALID,
                                       reinterpret_cast<DWORD_PTR>(&c));
  EXPECT_NE(request, nullptr);
  char body[] = "payload";
  EXPECT_FALSE(HttpSendRequestA(request, headers, DWORD(-1), body, 7));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_IO_PENDING));
  return request;
}

class NetTest : public ::testing::Test {
protected:
  void SetUp() override {
    setenv("LUMIVALE_NET_LOOPBACK_ONLY", "1", 1);
    unsetenv("LUMIVALE_NET_RECORD");
    unsetenv("LUMIVALE_CA_FILE");
  }
};

}  // namespace

TEST_F(NetTest, RecorderCapturesTheRequestAndCompletesOnTheWorker) {
  std::string file = testenv::Home() + "/requests.txt";
  setenv("LUMIVALE_NET_RECORD", file.c_str(), 1);
  Completion c;
  HINTERNET request = SendPost("collect.example", 8443, "/g/collect?v=2&x=%2F", c);
  ASSERT_TRUE(c.Wait(10000));
  EXPECT_EQ(c.result, DWORD_PTR(TRUE));
  EXPECT_EQ(c.handle, request);
  InternetCloseHandle(request);

  std::vector<testnet::HttpRecord> records = testnet::ReadRecords(file);
  ASSERT_EQ(records.size(), 1u);
  const testnet::HttpRecord& r = records[0];
  EXPECT_EQ(r.verb, "POST");
  EXPECT_EQ(r.target, "https://collect.example:8443/g/collect?v=2&x=%2F");
  EXPECT_EQ(r.agent, "Agent/2");
  EXPECT_EQ(r.referrer, "Application");
  EXPECT_EQ(r.headers, (std::vector<std::string>{"User-Agent: Probe/1.0", "Origin: https://www.lumivale.example",
                                                  "sec-fetch-mode: no-cors"}));
  EXPECT_EQ(r.body, "payload");
}

TEST_F(NetTest, HandleAndArgumentErrors) {
  HINTERNET session = InternetOpenA("a", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, INTERNET_FLAG_ASYNC);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(HttpOpenRequestA(session, "GET", "/", nullptr, nullptr, nullptr, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INTERNET_INCORRECT_HANDLE_TYPE));
  for (const char* host : {"evil.example/path?", "a b", "user@host", ""}) {
    EXPECT_EQ(InternetConnectA(session, host, 443, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0), nullptr) << host;
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INTERNET_INVALID_URL)) << host;
  }
  HINTERNET connect = InternetConnectA(session, "127.0.0.1", 443, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
  ASSERT_NE(connect, nullptr);
  EXPECT_EQ(HttpOpenRequestA(connect, "POST", "/a b", nullptr, nullptr, nullptr, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INTERNET_INVALID_URL));

  std::string file = testenv::Home() + "/errors.txt";
  setenv("LUMIVALE_NET_RECORD", file.c_str(), 1);
  HINTERNET request = HttpOpenRequestA(connect, "POST", "/", nullptr, nullptr, nullptr, INTERNET_FLAG_SECURE, 0);
  ASSERT_NE(request, nullptr);
  EXPECT_FALSE(HttpSendRequestA(request, nullptr, 0, nullptr, 0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_IO_PENDING));
  EXPECT_FALSE(HttpSendRequestA(request, nullptr, 0, nullptr, 0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INTERNET_INCORRECT_HANDLE_STATE));

  EXPECT_TRUE(InternetCloseHandle(request));
  EXPECT_FALSE(InternetCloseHandle(request));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  EXPECT_EQ(InternetSetStatusCallback(request, &OnStatus), INTERNET_INVALID_STATUS_CALLBACK);
  InternetCloseHandle(connect);
  InternetCloseHandle(session);
}

TEST_F(NetTest, NonLoopbackHostsAreRefusedUnderTheSwitch) {
  for (const char* host : {"analytics.example", "192.0.2.1"}) {
    Completion c;
    HINTERNET request = SendPost(host, 443, "/g/collect?v=2", c);
    ASSERT_TRUE(c.Wait(10000)) << host;
    EXPECT_EQ(c.result, DWORD_PTR(FALSE)) << host;
    EXPECT_EQ(c.error, DWORD(ERROR_INTERNET_CANNOT_CONNECT)) << host;
    InternetCloseHandle(request);
  }
}

// ---- over the loopback HTTPS server ----

class LoopbackHttps : public NetTest {
protected:
  static void SetUpTestSuite() {
    s_folder = testenv::Home() + "/tls";
    // A child started by a test uses its parent's certificates (the parent's server has them).
    if (std::getenv("LUMIVALE_TEST_CHILD")) {
      s_ready = true;
      return;
    }
    s_ready = std::system(("mkdir -p '" + s_folder + "'").c_str()) == 0 && testnet::MakeCertificates(s_folder);
  }
  void SetUp() override {
    NetTest::SetUp();
    ASSERT_TRUE(s_ready) << "openssl could not make the test certificates";
  }
  std::string Path(const char* name) const { return s_folder + "/" + name; }

  static std::string s_folder;
  static bool s_ready;
};
std::string LoopbackHttps::s_folder;
bool LoopbackHttps::s_ready = false;

TEST_F(LoopbackHttps, RequestReachesTheServerWithItsPathAndHeaders) {
  testnet::LoopbackHttpsServer server;
  ASSERT_TRUE(server.Start(s_folder, Path("localhost.pem"), Path("localhost.key")));
  setenv("LUMIVALE_CA_FILE", Path("ca.pem").c_str(), 1);
  Completion c;
  HINTERNET request = SendPost("127.0.0.1", INTERNET_PORT(server.Port()), "/g/collect?v=2&dl=App%2FScreensaver", c);
  ASSERT_TRUE(c.Wait(15000));
  EXPECT_EQ(c.result, DWORD_PTR(TRUE)) << "error " << c.error;
  InternetCloseHandle(request);

  std::vector<testnet::HttpRecord> requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const testnet::HttpRecord& r = requests[0];
  EXPECT_EQ(r.verb, "POST");
  EXPECT_EQ(r.target, "/g/collect?v=2&dl=App%2FScreensaver");
  EXPECT_EQ(r.Header("User-Agent"), "Probe/1.0");
  EXPECT_EQ(r.Header("Origin"), "https://www.lumivale.example");
  EXPECT_EQ(r.Header("sec-fetch-mode"), "no-cors");
  EXPECT_EQ(r.Header("Referer"), "Application");
  EXPECT_FALSE(r.HasHeader("Accept"));
  EXPECT_FALSE(r.HasHeader("Content-Type"));
  EXPECT_EQ(r.body, "payload");
}

TEST_F(LoopbackHttps, CertificatesThatDoNotProveTheHostSendNothing) {
  struct Case {
    const char* certificate;
    const char* key;
    bool withCa;
    DWORD error;
  } cases[] = {
      // Signed by the trusted CA but for another host: refused despite IGNORE_CERT_CN_INVALID.
      {"other.pem", "other.key", true, ERROR_INTERNET_SEC_CERT_CN_INVALID},
      // The right host, signed by a CA nobody trusts.
      {"localhost.pem", "localhost.key", false, ERROR_INTERNET_INVALID_CA},
  };
  for (const Case& k : cases) {
    testnet::LoopbackHttpsServer server;
    ASSERT_TRUE(server.Start(s_folder, Path(k.certificate), Path(k.key)));
    if (k.withCa)
      setenv("LUMIVALE_CA_FILE", Path("ca.pem").c_str(), 1);
    else
      unsetenv("LUMIVALE_CA_FILE");
    Completion c;
    HINTERNET request = SendPost("127.0.0.1", INTERNET_PORT(server.Port()), "/g/collect?v=2", c);
    ASSERT_TRUE(c.Wait(15000)) << k.certificate;
    EXPECT_EQ(c.result, DWORD_PTR(FALSE)) << k.certificate;
    EXPECT_EQ(c.error, k.error) << k.certificate;
    InternetCloseHandle(request);
    EXPECT_TRUE(server.Requests().empty()) << k.certificate;
  }
}

// The child half of the next test: sends a request the server keeps waiting, then ends the
// process the ordinary way (static destructors, exit handlers) while it is in flight.
TEST_F(LoopbackHttps, ChildExitsWithRequestInFlight) {
  const char* port = std::getenv("WININET_TEST_STALL_PORT");
  if (!port) GTEST_SKIP() << "runs as the child of ExitDoesNotWaitForARequestInFlight";
  setenv("LUMIVALE_CA_FILE", Path("ca.pem").c_str(), 1);
  Completion c;
  SendPost("127.0.0.1", INTERNET_PORT(std::atoi(port)), "/g/collect?v=2&en=end", c);
  std::string log = std::getenv("WININET_TEST_STALL_LOG");
  ASSERT_TRUE(testnet::WaitUntil([&] { return !testnet::ReadRecords(log).empty(); }, 10000));
  EXPECT_FALSE(c.completed);
}

TEST_F(LoopbackHttps, ExitDoesNotWaitForARequestInFlight) {
  if (std::getenv("WININET_TEST_STALL_PORT")) GTEST_SKIP();
  testnet::LoopbackHttpsServer server;
  ASSERT_TRUE(server.Start(s_folder, Path("localhost.pem"), Path("localhost.key"), true));

  std::string self = testenv::SelfPath();
  std::string filter = "--gtest_filter=LoopbackHttps.ChildExitsWithRequestInFlight";
  char* argv[] = {&self[0], &filter[0], nullptr};
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.push_back("LUMIVALE_TEST_CHILD=1");
  env.push_back("WININET_TEST_STALL_PORT=" + std::to_string(server.Port()));
  env.push_back("WININET_TEST_STALL_LOG=" + server.LogFile());
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  pid_t child = -1;
  ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);

  // The request would be held for a minute (the transfer limit is 30 s): a child that waited
  // for it would still be running long after this bound.
  int status = 0;
  bool ended = testnet::WaitUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, 15000);
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  ASSERT_TRUE(ended) << "the child waited for its request";
  ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(server.Requests().size(), 1u);
}
