// Anonymous usage hits (Google Analytics 4 measurement protocol over HTTPS), and the
// registry values behind them. Shared by the player and the settings program.
//
//   CHttpConnection        a small asynchronous WinINet client: POSTs, never reads the answer
//   GoogleAnalytics4       one client per program run: numbers the hits of the session, measures the
//                          time between them and attaches the user properties to each
//   IsAnalyticsDisabled    HKLM "Software\Quenvardis" "DisableAnalytics" exists
//   GetClientGuid          the anonymous client id, created and stored on first use
//   IncrementSessionCount  counts the starts with usage reporting
//
// The collection host is "www.google-analytics.com" on port 443; LUMIVALE_ANALYTICS_HOST
// ("host" or "host:port", "[::1]:port") sends the hits elsewhere (tests).
#pragma once

#include <windows.h>
#include <wininet.h>

#include <map>
#include <string>

class CHttpConnection {
public:
  // One request in flight: created by SendRequest, freed by StatusCallback when it completes.
  struct RequestContext {
    HINTERNET hRequest = nullptr;
    std::string body;
  };

  CHttpConnection(const std::string& host, INTERNET_PORT port, const std::string& headers, const std::string& agent);

  // Opens what is not open yet and starts one asynchronous request. True only when the request
  // went out at once; false also while it is pending (the normal case).
  bool SendRequest(const std::string& verb, const std::string& object, const std::string& body,
                   const std::string& referrer);

  // Runs on the WinINet worker thread; touches only its request context and stdout.
  static void CALLBACK StatusCallback(HINTERNET hInternet, DWORD_PTR dwContext, DWORD dwInternetStatus,
                                      LPVOID lpvStatusInformation, DWORD dwStatusInformationLength);

  HINTERNET m_hSession = nullptr;
  HINTERNET m_hConnect = nullptr;
  HINTERNET m_hRequest = nullptr;
  std::string m_strHost;
  INTERNET_PORT m_nPort = INTERNET_DEFAULT_HTTPS_PORT;
  std::string m_strHeaders;
  std::string m_strAgent;
};

class GoogleAnalytics4 {
public:
  // firstVisit: the client id was created in this run.
  GoogleAnalytics4(const std::string& clientId, int sessionCount, bool firstVisit = false);
  // Sends the event "end". The connection stays, so that hit still goes out.
  virtual ~GoogleAnalytics4();
  GoogleAnalytics4(const GoogleAnalytics4&) = delete;
  GoogleAnalytics4& operator=(const GoogleAnalytics4&) = delete;

  void SetAppName(const std::string& name);
  void SetAppVersion(const std::string& version);
  // Each call appends "&sr=" / "&ul=" to the base query (a second call appends again).
  void SetScreenResolution(const std::string& resolution);
  void SetUserLanguage(const std::string& language);
  void SetUserProperty(const std::string& name, const std::string& value);
  void UpdateHeaders();
  // The system's browser user agent, else "<application name>/<application version>".
  std::string GetUserAgent();

  // "supportSession" goes out as "page_view".
  void SendEvent(const std::string& name);
  // A "page_view" and then a "ScreenView" hit, both with page_location = page_title = name.
  void SendScreenView(const std::string& name);
  void SendTiming(DWORD milliseconds);
  void SendHit(const std::string& eventName, std::map<std::string, std::string> parameters);

  // Never destroyed: requests in flight keep using its handles until the process ends.
  CHttpConnection* m_pConnection = nullptr;
  std::string m_strClientId;
  std::string m_strBaseQuery;
  std::string m_strScreenResolution;
  std::string m_strUserLanguage;
  std::string m_strAppVersion;
  std::string m_strAppName;
  DWORD m_dwLastHitTime = 0;  // timeGetTime
  std::string m_strLastPageLocation;
  int m_nSessionCount = 0;
  int m_nSessionId = 0;
  int m_nHitNumber = 0;
  bool m_bFirstVisit = false;
  std::map<std::string, std::string> m_UserProperties;
};

// True when HKLM "Software\Quenvardis" holds the REG_SZ value "DisableAnalytics", whatever its text.
bool IsAnalyticsDisabled();

// The value "ClientGuid"; when missing, a new GUID is made and stored, and *pCreated set. An empty id
// means no id could be stored (usage reporting stays off for this run).
std::string GetClientGuid(bool* pCreated = nullptr);

// "SessionCount" plus 1, written back and returned. A value that is missing, empty, not all digits, or
// whose successor does not fit 31 bits starts again at 1.
int IncrementSessionCount();
