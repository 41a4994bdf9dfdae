// Usage hits (through the platform's request recorder and a loopback HTTPS server) and the
// registry values behind them.
#include <gtest/gtest.h>

#include "engine/core/Analytics.h"

#include <cstdlib>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <lumivale/registry_testhooks.h>

#include "platform/win32/system/answers.h"
#include "platform/wininet/loopback_https.h"
#include "support/test_env.h"

namespace {

const char* kBase = "v=2&tid=G-PX3HV6KW5M&cid=CID-1&seg=1";

// The query of a recorded hit with the values that vary from run to run ("_p", "_et", "sid")
// replaced by "*".
std::string MaskedQuery(const std::string& target) {
  std::string query = target.substr(target.find('?') + 1);
  return std::regex_replace(query, std::regex("(^|&)(_p|_et|sid)=[0-9]+"), "$1$2=*");
}

std::string QueryValue(const std::string& target, const std::string& key) {
  std::smatch m;
  std::string query = "&" + target.substr(target.find('?') + 1);
  if (!std::regex_search(query, m, std::regex("&" + key + "=([^&]*)"))) return "<none>";
  return m[1];
}

class AnalyticsHits : public ::testing::Test {
protected:
  void SetUp() override {
    setenv("LUMIVALE_NET_LOOPBACK_ONLY", "1", 1);
    unsetenv("LUMIVALE_ANALYTICS_HOST");
    static int serial = 0;
    m_file = testenv::Home() + "/hits-" + std::to_string(++serial) + ".txt";
    setenv("LUMIVALE_NET_RECORD", m_file.c_str(), 1);
    platform::ClearAnswers();
  }
  void TearDown() override { unsetenv("LUMIVALE_NET_RECORD"); }
  std::vector<testnet::HttpRecord> Hits() const { return testnet::ReadRecords(m_file); }

  std::string m_file;
};

}  // namespace

TEST_F(AnalyticsHits, FirstHitOpensTheSessionAndMarksTheFirstVisit) {
  GoogleAnalytics4 ga("CID-1", 7, true);
  ga.SendEvent("start");
  ga.SendEvent("again");
  std::vector<testnet::HttpRecord> hits = Hits();
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].verb, "POST");
  EXPECT_EQ(hits[0].target.substr(0, hits[0].target.find('?') + 1), "https://www.google-analytics.com/g/collect?");
  EXPECT_EQ(hits[0].referrer, "Application");
  EXPECT_EQ(hits[0].body, "");
  EXPECT_EQ(MaskedQuery(hits[0].target), std::string(kBase) + "&_et=*&_fv=1&_p=*&_s=1&_ss=1&en=start&sct=7&sid=*");
  EXPECT_EQ(MaskedQuery(hits[1].target), std::string(kBase) + "&_et=*&_p=*&_s=2&en=again&sct=7&sid=*");
  EXPECT_EQ(QueryValue(hits[0].target, "sid"), QueryValue(hits[1].target, "sid"));

  // First visit defaults to false (the settings program's two-argument form).
  GoogleAnalytics4 known("CID-1", 8);
  known.SendEvent("start");
  EXPECT_EQ(QueryValue(Hits().back().target, "_fv"), "<none>");
}

TEST_F(AnalyticsHits, HitsOfARunCarryParametersPagesAndUserProperties) {
  {
    GoogleAnalytics4 ga("CID-1", 3);
    ga.SetAppName("Lumivale_3D_Screensaver");
    ga.SetAppVersion("1.2.abc123");
    ga.SetScreenResolution("1024x768");
    ga.SetScreenResolution("800x600");
    ga.SetUserLanguage("en");
    ga.SetUserProperty("screen_count", "2");
    ga.SetUserProperty("empty", "");
    ga.SetUserProperty("text", "a b\xC3");
    ga.SendTiming(4000000000u);
    ga.SendScreenView("Lumivale_3D_Screensaver/Screensaver");
    ga.SendHit("custom", {{"a", "042"}, {"b", "4.2"}});
    ga.SendEvent("supportSession");
  }
  std::string base = std::string(kBase) + "&sr=1024x768&sr=800x600&ul=en";
  std::string page = "&dl=Lumivale_3D_Screensaver%2FScreensaver&dt=Lumivale_3D_Screensaver%2FScreensaver";
  std::string user = "&up.app_name=Lumivale_3D_Screensaver&up.app_version=1.2.abc123&up.empty=&up.text=a%20b%C3"
                     "&upn.screen_count=2";
  std::vector<std::string> expected = {
      base + "&_et=*&_p=*&_s=1&_ss=1&en=timing&epn.value=4000000000&sct=3&sid=*" + user,
      base + "&_p=*&_s=2" + page + "&en=page_view&sct=3" + user,
      base + "&_et=*&_p=*&_s=3" + page +
          "&en=ScreenView&ep.page_location=Lumivale_3D_Screensaver%2FScreensaver"
          "&ep.page_title=Lumivale_3D_Screensaver%2FScreensaver&sct=3&sid=*" + user,
      base + "&_et=*&_p=*&_s=4" + page + "&en=custom&ep.b=4.2&epn.a=042&sct=3&sid=*" + user,
      base + "&_p=*&_s=5" + page + "&en=page_view&sct=3" + user,
      base + "&_et=*&_p=*&_s=6" + page + "&en=end&sct=3&sid=*" + user,  // the destructor's hit
  };
  std::vector<testnet::HttpRecord> hits = Hits();
  ASSERT_EQ(hits.size(), expected.size());
  for (size_t i = 0; i < hits.size(); ++i) EXPECT_EQ(MaskedQuery(hits[i].target), expected[i]) << "hit " << i;
}

TEST_F(AnalyticsHits, HeadersAndUserAgent) {
  GoogleAnalytics4 ga("CID-1", 1);
  ga.SendEvent("before");
  ga.SetAppName("Lumivale");
  ga.SetAppVersion("1.2.x");
  ga.SendEvent("after");
  std::vector<testnet::HttpRecord> hits = Hits();
  ASSERT_EQ(hits.size(), 2u);
  // No browser on this machine: the agent taken at construction is name "/" version, both empty.
  EXPECT_EQ(hits[0].agent, "/");
  EXPECT_EQ(hits[0].headers,
            (std::vector<std::string>{"Accept-Encoding:gzip, deflate", "Content-Type: text/plain; charset=UTF-8"}));
  EXPECT_EQ(hits[1].agent, "/");
  EXPECT_EQ(hits[1].headers, (std::vector<std::string>{"User-Agent: Lumivale/1.2.x", "Content-Length: 0",
                                                        "Content-Type: text/plain; charset=utf-8",
                                                        "Origin: https://www.lumivale.example",
                                                        "sec-fetch-site: cross-site", "sec-fetch-mode: no-cors",
                                                        "sec-fetch-dest: empty", "Connection: close"}));

  platform::SetAnswer("urlmon.user_agent", "Mozilla/5.0 (Probe)");
  GoogleAnalytics4 browser("CID-1", 1);
  browser.SetAppName("Lumivale");
  browser.SendEvent("x");
  EXPECT_EQ(Hits().back().agent, "Mozilla/5.0 (Probe)");
  EXPECT_EQ(Hits().back().Header("User-Agent"), "Mozilla/5.0 (Probe)");
}

TEST_F(AnalyticsHits, CollectionHostCanBeMovedForTests) {
  struct Case {
    const char* setting;
    const char* prefix;
  } cases[] = {
      {"127.0.0.1:8443", "https://127.0.0.1:8443/g/collect?"},
      {"[::1]:9000", "https://[::1]:9000/g/collect?"},
      {"localhost", "https://localhost/g/collect?"},
      {"localhost:99999", "https://www.google-analytics.com/g/collect?"},  // not a port: the default
  };
  for (const Case& c : cases) {
    setenv("LUMIVALE_ANALYTICS_HOST", c.setting, 1);
    GoogleAnalytics4 ga("CID-1", 1);
    ga.SendEvent("x");
    std::string target = Hits().back().target;
    EXPECT_EQ(target.substr(0, target.find('?') + 1), c.prefix) << c.setting;
  }
}

TEST(AnalyticsDelivery, HitsReachALoopbackCollectorOverVerifiedHttps) {
  setenv("LUMIVALE_NET_LOOPBACK_ONLY", "1", 1);
  unsetenv("LUMIVALE_NET_RECORD");
  std::string folder = testenv::Home() + "/tls";
  ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
  ASSERT_TRUE(testnet::MakeCertificates(folder));
  testnet::LoopbackHttpsServer server;
  ASSERT_TRUE(server.Start(folder, folder + "/localhost.pem", folder + "/localhost.key"));
  setenv("LUMIVALE_CA_FILE", (folder + "/ca.pem").c_str(), 1);
  setenv("LUMIVALE_ANALYTICS_HOST", ("127.0.0.1:" + std::to_string(server.Port())).c_str(), 1);

  GoogleAnalytics4 ga("CID-1", 2);
  ga.SetAppName("Lumivale");
  ga.SendScreenView("Lumivale/Screensaver");
  ASSERT_TRUE(testnet::WaitUntil([&] { return server.Requests().size() >= 2; }, 15000));
  std::vector<testnet::HttpRecord> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  const char* events[] = {"page_view", "ScreenView"};
  for (size_t i = 0; i < 2; ++i) {
    const testnet::HttpRecord& r = requests[i];
    EXPECT_EQ(r.verb, "POST");
    EXPECT_EQ(r.target.rfind("/g/collect?v=2&tid=G-PX3HV6KW5M&cid=CID-1&seg=1&", 0), 0u) << r.target;
    EXPECT_EQ(QueryValue(r.target, "en"), events[i]);
    EXPECT_EQ(QueryValue(r.target, "dl"), "Lumivale%2FScreensaver");
    EXPECT_EQ(r.Header("User-Agent"), "Lumivale/");
    EXPECT_EQ(r.Header("Origin"), "https://www.lumivale.example");
    EXPECT_EQ(r.Header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(r.Header("sec-fetch-site"), "cross-site");
    EXPECT_EQ(r.Header("Referer"), "Application");
    EXPECT_EQ(r.body, "");
  }
  unsetenv("LUMIVALE_ANALYTICS_HOST");
  unsetenv("LUMIVALE_CA_FILE");
}

// ---- registry values ----

namespace {

const char* kKey = "Software\\Quenvardis";

void SetValue(const char* name, DWORD type, const std::string& data) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(data.data()), DWORD(data.size())),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

void RemoveValue(const char* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  RegDeleteValueA(key, name);
  RegCloseKey(key);
}

// The stored bytes of a value, or "<missing>".
std::string StoredValue(const char* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return "<missing>";
  char data[256];
  DWORD size = sizeof data, type = 0;
  LSTATUS status = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  return status == ERROR_SUCCESS ? std::string(data, size) : "<missing>";
}

class AnalyticsRegistry : public ::testing::Test {
protected:
  void SetUp() override {
    platform::SetRegistryHklmReadOnly(false);
    platform::ClearAnswers();
    for (const char* name : {"DisableAnalytics", "ClientGuid", "SessionCount"}) RemoveValue(name);
  }
  void TearDown() override { platform::SetRegistryHklmReadOnly(false); }
};

}  // namespace

TEST_F(AnalyticsRegistry, DisabledWhenTheValueExistsWhateverItsText) {
  EXPECT_FALSE(IsAnalyticsDisabled());
  for (const char* text : {"0", "", "yes"}) {
    SetValue("DisableAnalytics", REG_SZ, text);
    EXPECT_TRUE(IsAnalyticsDisabled()) << '"' << text << '"';
  }
  SetValue("DisableAnalytics", REG_DWORD, std::string("\1\0\0\0", 4));  // only REG_SZ counts
  EXPECT_FALSE(IsAnalyticsDisabled());
}

TEST_F(AnalyticsRegistry, ClientGuidIsCreatedOnceAndKept) {
  platform::SetAnswer("com.guid", "{0A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9}");
  bool created = false;
  EXPECT_EQ(GetClientGuid(&created), "0A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9");
  EXPECT_TRUE(created);
  EXPECT_EQ(StoredValue("ClientGuid"), "0A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9");  // no terminating zero

  platform::ClearAnswers();
  EXPECT_EQ(GetClientGuid(&created), "0A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9");
  EXPECT_FALSE(created);

  // A random one is upper-case hexadecimal in the 8-4-4-4-12 form.
  RemoveValue("ClientGuid");
  std::string fresh = GetClientGuid();
  EXPECT_TRUE(std::regex_match(fresh, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
      << fresh;

  SetValue("ClientGuid", REG_SZ, "");  // stored empty: an empty id, nothing made
  EXPECT_EQ(GetClientGuid(&created), "");
  EXPECT_FALSE(created);
}

TEST_F(AnalyticsRegistry, NoClientGuidWithoutTheRightToStoreIt) {
  platform::SetRegistryHklmReadOnly(true);
  bool created = true;
  EXPECT_EQ(GetClientGuid(&created), "");
  EXPECT_FALSE(created);
  EXPECT_EQ(StoredValue("ClientGuid"), "<missing>");
}

TEST_F(AnalyticsRegistry, SessionCountCountsUpAndRestartsOnBadValues) {
  struct Case {
    const char* stored;  // nullptr: missing
    DWORD type;
    int expected;
  } cases[] = {
      {"41", REG_SZ, 42},         {"0042", REG_SZ, 43},       {"4a", REG_SZ, 1},
      {"", REG_SZ, 1},            {nullptr, REG_SZ, 1},        {"-5", REG_SZ, 1},
      {"41", REG_DWORD, 1},       {"2147483646", REG_SZ, 2147483647},
      {"2147483647", REG_SZ, 1},  {"99999999999999999999", REG_SZ, 1},
  };
  for (const Case& c : cases) {
    RemoveValue("SessionCount");
    if (c.stored) SetValue("SessionCount", c.type, c.stored);
    EXPECT_EQ(IncrementSessionCount(), c.expected) << (c.stored ? c.stored : "<missing>");
    EXPECT_EQ(StoredValue("SessionCount"), std::to_string(c.expected)) << (c.stored ? c.stored : "<missing>");
  }
  // Without the right to write, the count is still returned and the stored one stays.
  SetValue("SessionCount", REG_SZ, "5");
  platform::SetRegistryHklmReadOnly(true);
  EXPECT_EQ(IncrementSessionCount(), 6);
  EXPECT_EQ(StoredValue("SessionCount"), "5");
}
