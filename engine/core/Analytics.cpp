// Usage hits over the Google Analytics 4 measurement protocol.
//
//   1. CHttpConnection      the asynchronous WinINet transport
//   2. GoogleAnalytics4     base query, headers, hits
//   3. registry values      DisableAnalytics, ClientGuid, SessionCount
#include "engine/core/Analytics.h"

#include "engine/core/SystemHelpers.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <random>

namespace {

const char* kMeasurementId = "G-PX3HV6KW5M";
const char* kCollectionHost = "www.google-analytics.com";
const char* kOrigin = "https://www.lumivale.example";

// The collection host, or the one LUMIVALE_ANALYTICS_HOST names: "host", "host:port", "[v6]:port".
void GetCollectionHost(std::string& host, INTERNET_PORT& port) {
  host = kCollectionHost;
  port = INTERNET_DEFAULT_HTTPS_PORT;
  char buffer[512];
  DWORD length = GetEnvironmentVariableA("LUMIVALE_ANALYTICS_HOST", buffer, sizeof buffer);
  if (length == 0 || length >= sizeof buffer) return;
  std::string text(buffer, length);
  std::string name = text, portText;
  if (text[0] == '[') {
    size_t close = text.find(']');
    if (close == std::string::npos) return;
    name = text.substr(1, close - 1);
    if (close + 1 < text.size() && text[close + 1] == ':') portText = text.substr(close + 2);
  } else if (text.find(':') == text.rfind(':') && text.find(':') != std::string::npos) {
    name = text.substr(0, text.find(':'));
    portText = text.substr(text.find(':') + 1);
  }
  if (name.empty()) return;
  if (!portText.empty()) {
    char* end = nullptr;
    unsigned long number = std::strtoul(portText.c_str(), &end, 10);
    if (*end != '\0' || number == 0 || number > 65535) return;
    port = INTERNET_PORT(number);
  }
  host = name;
}

// Fresh random numbers for the session id and "_p". A generator of its own, so that the hits
// never shift the program's rand() sequence (testing mode replays it) and the values differ
// from run to run.
unsigned RandomNumber() { return std::random_device()(); }

bool IsAllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string EncodeQueryValue(const std::string& value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size() * 3);
  for (unsigned char c : value) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                c == '_' || c == '~';
    if (keep) {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

// ---- 1. CHttpConnection ----

CHttpConnection::CHttpConnection(const std::string& host, INTERNET_PORT port, const std::string& headers,
                                 const std::string& agent)
    : m_strHost(host), m_nPort(port), m_strHeaders(headers), m_strAgent(agent) {}

bool CHttpConnection::SendRequest(const std::string& verb, const std::string& object, const std::string& body,
                                  const std::string& referrer) {
  if (!m_hSession)
    m_hSession = InternetOpenA(m_strAgent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, INTERNET_FLAG_ASYNC);
  if (!m_hSession) return false;
  InternetSetStatusCallback(m_hSession, &CHttpConnection::StatusCallback);
  if (!m_hConnect)
    m_hConnect = InternetConnectA(m_hSession, m_strHost.c_str(), m_nPort, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0,
                                  reinterpret_cast<DWORD_PTR>(this));
  if (!m_hConnect) return false;

  RequestContext* context = new RequestContext;
  context->body = body;
  // No INTERNET_FLAG_IGNORE_CERT_CN_INVALID: a certificate for another host must not pass.
  const DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_SECURE | INTERNET_FLAG_KEEP_CONNECTION |
                      INTERNET_FLAG_NO_COOKIES;
  HINTERNET request = HttpOpenRequestA(m_hConnect, verb.c_str(), object.c_str(), nullptr, referrer.c_str(), nullptr,
                                       flags, reinterpret_cast<DWORD_PTR>(context));
  if (!request) {
    delete context;
    return false;
  }
  context->hRequest = request;
  m_hRequest = request;
  // From here on the callback owns the context.
  if (HttpSendRequestA(request, m_strHeaders.c_str(), DWORD(-1), const_cast<char*>(context->body.data()),
                       DWORD(context->body.size())))
    return true;
  if (GetLastError() != ERROR_IO_PENDING) {
    // Failed at once: no callback will come for it.
    InternetCloseHandle(request);
    m_hRequest = nullptr;
    delete context;
  }
  return false;
}

void CALLBACK CHttpConnection::StatusCallback(HINTERNET, DWORD_PTR dwContext, DWORD dwInternetStatus,
                                              LPVOID lpvStatusInformation, DWORD) {
  switch (dwInternetStatus) {
    case INTERNET_STATUS_REQUEST_COMPLETE: {
      RequestContext* context = reinterpret_cast<RequestContext*>(dwContext);
      if (!context) return;
      InternetCloseHandle(context->hRequest);
      std::printf("Status: Request complete: %s\n", context->body.c_str());
      delete context;
      break;
    }
    case INTERNET_STATUS_COOKIE_HISTORY: {
      const INTERNET_COOKIE_HISTORY* history = static_cast<const INTERNET_COOKIE_HISTORY*>(lpvStatusInformation);
      if (!history) return;
      if (history->fAccepted) std::printf("Cookie Accepted\n");
      if (history->fLeashed) std::printf("Cookie Leashed\n");
      if (history->fDowngraded) std::printf("Cookie Downgraded\n");
      if (history->fRejected) std::printf("Cookie Rejected\n");
      break;
    }
    default:
      break;
  }
}

// ---- 2. GoogleAnalytics4 ----

GoogleAnalytics4::GoogleAnalytics4(const std::string& clientId, int sessionCount, bool firstVisit) {
  std::string host;
  INTERNET_PORT port;
  GetCollectionHost(host, port);
  // The agent is taken while name and version are still empty.
  m_pConnection = new CHttpConnection(host, port,
                                      "Accept-Encoding:gzip, deflate\nContent-Type: text/plain; charset=UTF-8",
                                      GetUserAgent());
  m_strClientId = clientId;
  m_strBaseQuery = std::string("v=2") + "&tid=" + kMeasurementId + "&cid=" + clientId + "&seg=1";
  m_strAppName = "undefined";
  m_nSessionCount = sessionCount;
  m_bFirstVisit = firstVisit;
  m_nSessionId = int(RandomNumber() % 1000000001u);
  m_nHitNumber = 0;
  m_dwLastHitTime = timeGetTime();
}

GoogleAnalytics4::~GoogleAnalytics4() { SendEvent("end"); }

void GoogleAnalytics4::SetAppName(const std::string& name) {
  m_strAppName = name;
  SetUserProperty("app_name", name);
  UpdateHeaders();
}

void GoogleAnalytics4::SetAppVersion(const std::string& version) {
  m_strAppVersion = version;
  SetUserProperty("app_version", version);
  UpdateHeaders();
}

void GoogleAnalytics4::SetScreenResolution(const std::string& resolution) {
  m_strScreenResolution = resolution;
  m_strBaseQuery += "&sr=" + resolution;
}

void GoogleAnalytics4::SetUserLanguage(const std::string& language) {
  m_strUserLanguage = language;
  m_strBaseQuery += "&ul=" + language;
}

void GoogleAnalytics4::SetUserProperty(const std::string& name, const std::string& value) {
  m_UserProperties[name] = value;
}

void GoogleAnalytics4::UpdateHeaders() {
  m_pConnection->m_strHeaders = "User-Agent: " + GetUserAgent() + "\n" +
                                "Content-Length: 0\n"
                                "Content-Type: text/plain; charset=utf-8\n"
                                "Origin: " + kOrigin + "\n" +
                                "sec-fetch-site: cross-site\n"
                                "sec-fetch-mode: no-cors\n"
                                "sec-fetch-dest: empty\n"
                                "Connection: close\n";
}

std::string GoogleAnalytics4::GetUserAgent() {
  char agent[1024];
  DWORD size = sizeof agent;
  if (SUCCEEDED(ObtainUserAgentString(0, agent, &size))) return std::string(agent, strnlen(agent, sizeof agent));
  return m_strAppName + "/" + m_strAppVersion;
}

void GoogleAnalytics4::SendEvent(const std::string& name) {
  SendHit(name == "supportSession" ? "page_view" : name, std::map<std::string, std::string>());
}

void GoogleAnalytics4::SendScreenView(const std::string& name) {
  std::map<std::string, std::string> parameters;
  parameters["page_location"] = name;
  parameters["page_title"] = name;
  SendHit("page_view", parameters);
  SendHit("ScreenView", parameters);
}

void GoogleAnalytics4::SendTiming(DWORD milliseconds) {
  std::map<std::string, std::string> parameters;
  parameters["value"] = std::to_string(milliseconds);
  SendHit("timing", parameters);
}

void GoogleAnalytics4::SendHit(const std::string& eventName, std::map<std::string, std::string> parameters) {
  std::string query = m_strBaseQuery;
  DWORD now = timeGetTime();
  parameters["session_id"] = std::to_string(m_nSessionId);
  parameters["engagement_time_msec"] = std::to_string(DWORD(now - m_dwLastHitTime));  // wraps like the clock
  m_dwLastHitTime = timeGetTime();

  std::map<std::string, std::string> hit;
  if (m_bFirstVisit) {
    hit["_fv"] = "1";
    m_bFirstVisit = false;
  }
  if (m_nHitNumber == 0) {
    hit["_ss"] = "1";
    m_nHitNumber = 1;
  } else {
    ++m_nHitNumber;
  }
  hit["sct"] = std::to_string(m_nSessionCount);
  hit["_s"] = std::to_string(m_nHitNumber);
  hit["_p"] = std::to_string(RandomNumber() % 2147483648u);
  hit["en"] = eventName;

  if (eventName == "page_view") {
    auto location = parameters.find("page_location");
    if (location != parameters.end()) m_strLastPageLocation = location->second;
  } else {
    for (const auto& parameter : parameters) {
      if (parameter.first == "engagement_time_msec")
        hit["_et"] = parameter.second;
      else if (parameter.first == "session_id")
        hit["sid"] = parameter.second;
      else if (IsAllDigits(parameter.second))
        hit["epn." + parameter.first] = parameter.second;
      else
        hit["ep." + parameter.first] = parameter.second;
    }
  }
  if (!m_strLastPageLocation.empty()) {
    hit["dl"] = m_strLastPageLocation;
    hit["dt"] = m_strLastPageLocation;
  }
  for (const auto& property : m_UserProperties) {
    if (IsAllDigits(property.second))
      hit["upn." + property.first] = property.second;
    else
      hit["up." + property.first] = property.second;
  }
  for (const auto& entry : hit) query += "&" + entry.first + "=" + EncodeQueryValue(entry.second);

  m_pConnection->SendRequest("POST", "/g/collect?" + query, "", "Application");
}

// ---- 3. registry values ----

bool IsAnalyticsDisabled() {
  std::string text;
  return SUCCEEDED(RegReadString(HKEY_LOCAL_MACHINE, kQuenvardisKey, "DisableAnalytics", text, true));
}

std::string GetClientGuid(bool* pCreated) {
  if (pCreated) *pCreated = false;
  std::string id;
  if (SUCCEEDED(RegReadString(HKEY_LOCAL_MACHINE, kQuenvardisKey, "ClientGuid", id, true))) return id;

  GUID guid;
  if (FAILED(CoCreateGuid(&guid))) return std::string();
  char text[40];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", unsigned(guid.Data1),
                unsigned(guid.Data2), unsigned(guid.Data3), guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3],
                guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  if (FAILED(RegWriteString(HKEY_LOCAL_MACHINE, kQuenvardisKey, "ClientGuid", text, true))) return std::string();
  if (pCreated) *pCreated = true;
  return text;
}

int IncrementSessionCount() {
  std::string text;
  int count = 1;
  if (SUCCEEDED(RegReadString(HKEY_LOCAL_MACHINE, kQuenvardisKey, "SessionCount", text, true)) && IsAllDigits(text)) {
    long long value = 0;
    for (char c : text) {
      value = value * 10 + (c - '0');
      if (value >= INT_MAX) break;  // the next count would not fit 31 bits
    }
    count = value < INT_MAX ? int(value) + 1 : 1;
  }
  RegWriteString(HKEY_LOCAL_MACHINE, kQuenvardisKey, "SessionCount", std::to_string(count), true);
  return count;
}
