// Network test helpers: a loopback HTTPS server (python3) with certificates made by openssl
// at test time, and the reader of request records (the server's log and the recorder file
// share one format).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace testnet {

struct HttpRecord {
  std::string verb;
  std::string target;  // the URL (recorder) or the path with the query (server)
  std::string agent, referrer;
  std::vector<std::string> headers;  // "Name: value"
  std::string body;

  // The value of the first header called `name` (any case); "" when there is none.
  std::string Header(const std::string& name) const;
  bool HasHeader(const std::string& name) const;
};

// Every complete block of a record file; none when the file is missing.
std::vector<HttpRecord> ReadRecords(const std::string& file);

// Polls `condition` every 10 ms for at most `timeoutMs`; true as soon as it holds.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs);

// In `folder`: ca.pem, and two server certificates signed by it: localhost.pem/.key
// (localhost and 127.0.0.1) and other.pem/.key (other.example only). False when openssl failed.
bool MakeCertificates(const std::string& folder);

class LoopbackHttpsServer {
public:
  LoopbackHttpsServer() = default;
  ~LoopbackHttpsServer();
  LoopbackHttpsServer(const LoopbackHttpsServer&) = delete;
  LoopbackHttpsServer& operator=(const LoopbackHttpsServer&) = delete;

  // Serves on 127.0.0.1 with `certificate`/`key`; `stall` keeps every request waiting a
  // minute before the answer. False when the server did not come up within 10 s.
  bool Start(const std::string& folder, const std::string& certificate, const std::string& key,
             bool stall = false);
  void Stop();
  int Port() const { return m_port; }
  std::vector<HttpRecord> Requests() const { return ReadRecords(m_log); }
  const std::string& LogFile() const { return m_log; }

private:
  int m_pid = -1;
  int m_port = 0;
  std::string m_log;
};

}  // namespace testnet
