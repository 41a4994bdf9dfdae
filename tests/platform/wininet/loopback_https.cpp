#include "loopback_https.h"

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testnet {
namespace {

bool EqualsNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

}  // namespace

std::string HttpRecord::Header(const std::string& name) const {
  for (const std::string& line : headers) {
    size_t colon = line.find(':');
    if (colon != std::string::npos && EqualsNoCase(line.substr(0, colon), name)) {
      size_t start = line.find_first_not_of(' ', colon + 1);
      return start == std::string::npos ? "" : line.substr(start);
    }
  }
  return "";
}

bool HttpRecord::HasHeader(const std::string& name) const {
  for (const std::string& line : headers) {
    size_t colon = line.find(':');
    if (colon != std::string::npos && EqualsNoCase(line.substr(0, colon), name)) return true;
  }
  return false;
}

std::vector<HttpRecord> ReadRecords(const std::string& file) {
  std::vector<HttpRecord> records;
  std::ifstream in(file, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  std::string text = all.str();
  size_t pos = 0;
  auto nextLine = [&](std::string& line) {
    if (pos >= text.size()) return false;
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) return false;  // incomplete
    line = text.substr(pos, end - pos);
    pos = end + 1;
    return true;
  };
  std::string line;
  while (nextLine(line)) {
    if (line.compare(0, 8, "request ") != 0) continue;
    HttpRecord r;
    size_t blank = line.find(' ', 8);
    r.verb = line.substr(8, blank - 8);
    r.target = blank == std::string::npos ? "" : line.substr(blank + 1);
    bool complete = false;
    while (nextLine(line)) {
      if (line.compare(0, 6, "agent ") == 0) {
        r.agent = line.substr(6);
      } else if (line.compare(0, 9, "referrer ") == 0) {
        r.referrer = line.substr(9);
      } else if (line.compare(0, 7, "header ") == 0) {
        r.headers.push_back(line.substr(7));
      } else if (line.compare(0, 5, "body ") == 0) {
        size_t size = std::strtoul(line.c_str() + 5, nullptr, 10);
        if (pos + size + 1 > text.size()) break;
        r.body = text.substr(pos, size);
        pos += size + 1;
      } else if (line == "end") {
        complete = true;
        break;
      }
    }
    if (complete) records.push_back(r);
  }
  return records;
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool MakeCertificates(const std::string& folder) {
  const std::string d = "'" + folder + "'/";
  const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  if (!Run("openssl req -x509" + ec + " -keyout " + d + "ca.key -out " + d +
           "ca.pem -days 2 -subj '/CN=Lumivale Test CA'"
           " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign"))
    return false;
  struct Server {
    const char* name;
    const char* altNames;
  } servers[] = {{"localhost", "DNS:localhost,IP:127.0.0.1"}, {"other", "DNS:other.example"}};
  for (const Server& s : servers) {
    std::string base = d + s.name;
    std::ofstream(folder + "/" + s.name + ".ext")
        << "subjectAltName=" << s.altNames << "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
    if (!Run("openssl req" + ec + " -keyout " + base + ".key -out " + base + ".csr -subj '/CN=" + s.name + "'") ||
        !Run("openssl x509 -req -in " + base + ".csr -CA " + d + "ca.pem -CAkey " + d + "ca.key -CAcreateserial -out " +
             base + ".pem -days 2 -extfile " + base + ".ext"))
      return false;
  }
  return true;
}

LoopbackHttpsServer::~LoopbackHttpsServer() { Stop(); }

bool LoopbackHttpsServer::Start(const std::string& folder, const std::string& certificate, const std::string& key,
                                bool stall) {
  static int serial = 0;
  std::string tag = std::to_string(getpid()) + "-" + std::to_string(++serial);
  std::string portFile = folder + "/server-" + tag + ".port";
  m_log = folder + "/server-" + tag + ".log";
  // Debian's interpreter when there is one: version managers' wrappers start slowly.
  std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  std::vector<std::string> args = {python, LUMIVALE_HTTPS_SERVER_SCRIPT, certificate, key, portFile, m_log};
  if (stall) args.push_back("stall");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, python.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
  m_pid = pid;
  bool up = WaitUntil(
      [&] {
        std::ifstream in(portFile);
        return bool(in >> m_port);
      },
      10000);
  if (!up) Stop();
  return up;
}

void LoopbackHttpsServer::Stop() {
  if (m_pid <= 0) return;
  kill(m_pid, SIGKILL);
  waitpid(m_pid, nullptr, 0);
  m_pid = -1;
}

}  // namespace testnet
