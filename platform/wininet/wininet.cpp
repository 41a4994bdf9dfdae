// WinINet on libcurl.
//
//   1. handles            one table of session, connect and request objects
//   2. the trusted handle  libcurl's set-up, verification, CA file, loopback switch
//   3. one transfer       loopback switch, recorder, libcurl, the error codes
//   4. the worker         one detached thread runs the asynchronous requests in order
//   5. the calls
//
// Process exit: the table and the worker's queue live on the heap and are never freed, the
// worker is detached and OpenSSL is kept from installing its exit handler, so the process
// ends without waiting for a request in flight and without freeing anything under it.
#include <wininet.h>
#include <windows.h>

#include <lumivale/net_trust.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// ---- 1. handles ----

enum class Kind { Session, Connect, Request };

struct InternetObject {
  Kind kind = Kind::Session;
  HINTERNET handle = nullptr;
  std::shared_ptr<InternetObject> parent;
  INTERNET_STATUS_CALLBACK callback = nullptr;  // guarded by the table lock
  DWORD_PTR context = 0;
  // session
  std::string agent;
  DWORD accessType = INTERNET_OPEN_TYPE_PRECONFIG;
  std::string proxy, proxyBypass;
  bool async = false;
  // connect
  std::string host;
  INTERNET_PORT port = 0;
  // request
  std::string verb, object, referrer;
  DWORD flags = 0;
  bool sent = false;
  std::atomic<bool> closed{false};
};
typedef std::shared_ptr<InternetObject> ObjectPtr;

// Everything one request needs, copied when it is sent.
struct Transfer {
  ObjectPtr request;
  bool recorded = false;  // the recorder took it: nothing to send
  std::string url, host, verb, agent, referrer, body;
  std::vector<std::string> headers;
  DWORD accessType = INTERNET_OPEN_TYPE_PRECONFIG;
  std::string proxy, proxyBypass;
};

struct State {
  std::mutex lock;
  std::map<uintptr_t, ObjectPtr> handles;
  uintptr_t lastHandle = 0xCC0000;  // handles are never reused
  std::condition_variable wake;
  std::deque<Transfer> queue;
  bool workerStarted = false;
};

State& GetState() {
  static State* state = new State;  // never destroyed: see the top of the file
  return *state;
}

HINTERNET AddHandle(const ObjectPtr& object) {
  State& state = GetState();
  std::lock_guard<std::mutex> guard(state.lock);
  state.lastHandle += 4;
  object->handle = reinterpret_cast<HINTERNET>(state.lastHandle);
  if (object->parent) object->callback = object->parent->callback;
  state.handles[state.lastHandle] = object;
  return object->handle;
}

// The object of `handle` when it is of `kind`; else null with the Win32 error set.
ObjectPtr FindHandle(HINTERNET handle, Kind kind) {
  State& state = GetState();
  std::lock_guard<std::mutex> guard(state.lock);
  auto it = state.handles.find(reinterpret_cast<uintptr_t>(handle));
  if (it == state.handles.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (it->second->kind != kind) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    return nullptr;
  }
  return it->second;
}

bool EqualsNoCase(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Host names, IPv4 and IPv6 literals: nothing that could change the shape of the URL.
bool IsValidHost(const char* host) {
  if (!host || !*host || std::strlen(host) > 253) return false;
  for (const char* p = host; *p; ++p) {
    char c = *p;
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
              c == '_' || c == ':';
    if (!ok) return false;
  }
  return true;
}

// Printable ASCII without blanks: the object goes into the URL as it is.
bool IsValidObject(const char* object) {
  for (const char* p = object; *p; ++p)
    if (static_cast<unsigned char>(*p) <= 0x20 || static_cast<unsigned char>(*p) >= 0x7F || *p == '#') return false;
  return true;
}

// ---- 2. the trusted handle ----

bool EnvSwitch(const char* name) {
  const char* value = std::getenv(name);
  return value && *value && std::strcmp(value, "0") != 0;
}

std::string EnvText(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool IsLoopbackName(const std::string& host) {
  if (EqualsNoCase(host, "localhost")) return true;
  in_addr v4;
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6;
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1)
    return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
  return false;
}

bool IsLoopbackAddress(const sockaddr* address) {
  if (address->sa_family == AF_INET)
    return (ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr) >> 24) == 127;
  if (address->sa_family == AF_INET6) {
    const in6_addr& v6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
  }
  return false;
}

// Under the loopback-only switch every socket libcurl opens (to the host or to a proxy)
// must go to this machine, whatever the name resolved to.
curl_socket_t OpenLoopbackSocket(void*, curlsocktype, curl_sockaddr* address) {
  if (!IsLoopbackAddress(&address->addr)) return CURL_SOCKET_BAD;
  return socket(address->family, address->socktype, address->protocol);
}

// The host of a URL without IPv6 brackets; empty when the URL does not parse.
std::string UrlHost(const char* url) {
  std::string host;
  CURLU* parsed = curl_url();
  char* part = nullptr;
  if (parsed && curl_url_set(parsed, CURLUPART_URL, url, CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK && part) {
    host = part;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  }
  curl_free(part);
  curl_url_cleanup(parsed);
  return host;
}

bool CurlReady() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] {
    // OpenSSL frees its global state from an exit handler; a transfer still running on the
    // worker would then crash the exiting process. Ask it not to install that handler,
    // before libcurl initialises it (the first initialisation decides).
    typedef int (*InitCrypto)(uint64_t options, const void* settings);
    const uint64_t kOpensslInitNoAtexit = 0x00080000;
    if (InitCrypto init = reinterpret_cast<InitCrypto>(dlsym(RTLD_DEFAULT, "OPENSSL_init_crypto")))
      init(kOpensslInitNoAtexit, nullptr);
    ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  });
  return ready;
}

}  // namespace

void* platform::NewTrustedCurlHandle(const char* url, bool* refused) {
  *refused = false;
  // Refused before any name lookup, so no query leaves the machine.
  if (EnvSwitch("LUMIVALE_NET_LOOPBACK_ONLY") && !IsLoopbackName(UrlHost(url))) {
    *refused = true;
    return nullptr;
  }
  if (!CurlReady()) return nullptr;
  CURL* curl = curl_easy_init();
  if (!curl) return nullptr;
  curl_easy_setopt(curl, CURLOPT_URL, url);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  const std::string caFile = EnvText("LUMIVALE_CA_FILE");
  if (!caFile.empty()) {
    // CAINFO replaces the system bundle; the system's hashed folder keeps its roots.
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_CAPATH, info && info->capath ? info->capath : "/etc/ssl/certs");
  }
  if (EnvSwitch("LUMIVALE_NET_LOOPBACK_ONLY")) {
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, &OpenLoopbackSocket);
  }
  return curl;
}

namespace {

// ---- 3. one transfer ----

size_t DiscardAnswer(char*, size_t size, size_t count, void*) { return size * count; }

int AbortWhenClosed(void* request, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<InternetObject*>(request)->closed.load() ? 1 : 0;
}

bool HasHeader(const std::vector<std::string>& headers, const char* name) {
  size_t n = std::strlen(name);
  for (const std::string& line : headers)
    if (line.size() > n && line[n] == ':' && EqualsNoCase(line.substr(0, n), name)) return true;
  return false;
}

// Recorder: one block per request, appended with a single write so that processes
// sharing the file never interleave.
//   request <verb> <url>
//   agent <session agent>
//   referrer <referrer>
//   header <line>            (each header line as given)
//   body <byte count>
//   <the body bytes>
//   end
bool Record(const std::string& file, const Transfer& t) {
  std::string text = "request " + t.verb + " " + t.url + "\nagent " + t.agent + "\nreferrer " + t.referrer + "\n";
  for (const std::string& line : t.headers) text += "header " + line + "\n";
  text += "body " + std::to_string(t.body.size()) + "\n" + t.body + "\nend\n";
  int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
  close(fd);
  return ok;
}

DWORD ErrorOf(CURLcode code, CURL* curl) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
      return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
      return ERROR_INTERNET_TIMEOUT;
    case CURLE_URL_MALFORMAT:
      return ERROR_INTERNET_INVALID_URL;
    case CURLE_PEER_FAILED_VERIFICATION: {
      // The chain verified but the certificate names another host: OpenSSL's 62 and 64, or
      // 0 / 1 when libcurl's own host-name check refused it. Anything else is the chain.
      long verify = -1;
      curl_easy_getinfo(curl, CURLINFO_SSL_VERIFYRESULT, &verify);
      bool nameOnly = verify == 0 || verify == 1 || verify == 62 || verify == 64;
      return nameOnly ? ERROR_INTERNET_SEC_CERT_CN_INVALID : ERROR_INTERNET_INVALID_CA;
    }
    case CURLE_SSL_CONNECT_ERROR:
      return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
      return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      return ERROR_INTERNET_CONNECTION_ABORTED;
    default:
      return ERROR_INTERNET_INTERNAL_ERROR;
  }
}

const long kConnectTimeoutMs = 10000;
const long kTransferTimeoutMs = 30000;

// Sends one request and drops the answer. Returns 0 or the ERROR_INTERNET_* code.
DWORD Perform(const Transfer& t) {
  if (t.recorded) return 0;
  bool refused = false;
  CURL* curl = static_cast<CURL*>(platform::NewTrustedCurlHandle(t.url.c_str(), &refused));
  if (!curl) return refused ? ERROR_INTERNET_CANNOT_CONNECT : ERROR_INTERNET_INTERNAL_ERROR;

  curl_slist* headers = nullptr;
  for (const std::string& line : t.headers) headers = curl_slist_append(headers, line.c_str());
  // WinINet adds neither: keep libcurl from adding its own.
  if (!HasHeader(t.headers, "Accept")) headers = curl_slist_append(headers, "Accept:");
  if (!HasHeader(t.headers, "Content-Type")) headers = curl_slist_append(headers, "Content-Type:");

  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, kTransferTimeoutMs);
  if (t.accessType == INTERNET_OPEN_TYPE_DIRECT) curl_easy_setopt(curl, CURLOPT_PROXY, "");
  if (t.accessType == INTERNET_OPEN_TYPE_PROXY) {
    curl_easy_setopt(curl, CURLOPT_PROXY, t.proxy.c_str());
    if (!t.proxyBypass.empty()) curl_easy_setopt(curl, CURLOPT_NOPROXY, t.proxyBypass.c_str());
  }
  if (!t.agent.empty()) curl_easy_setopt(curl, CURLOPT_USERAGENT, t.agent.c_str());
  if (!t.referrer.empty()) curl_easy_setopt(curl, CURLOPT_REFERER, t.referrer.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  if (t.verb == "GET" && t.body.empty()) {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else if (t.verb == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, t.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(t.body.size()));
    if (t.verb != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, t.verb.c_str());
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &DiscardAnswer);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &AbortWhenClosed);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, t.request.get());

  CURLcode code = curl_easy_perform(curl);
  DWORD error = code == CURLE_OK ? 0 : ErrorOf(code, curl);
  curl_easy_cleanup(curl);
  curl_slist_free_all(headers);
  return error;
}

// Tells the request's callback; nothing when the handle was closed meanwhile.
void Complete(const Transfer& t, DWORD error) {
  State& state = GetState();
  INTERNET_STATUS_CALLBACK callback;
  DWORD_PTR context;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    if (t.request->closed) return;
    callback = t.request->callback;
    context = t.request->context;
  }
  if (!callback || callback == INTERNET_INVALID_STATUS_CALLBACK) return;
  INTERNET_ASYNC_RESULT result;
  result.dwResult = error == 0 ? TRUE : FALSE;
  result.dwError = error;
  callback(t.request->handle, context, INTERNET_STATUS_REQUEST_COMPLETE, &result, sizeof result);
}

// ---- 4. the worker ----

void WorkerLoop() {
  State& state = GetState();
  for (;;) {
    Transfer t;
    {
      std::unique_lock<std::mutex> guard(state.lock);
      state.wake.wait(guard, [&] { return !state.queue.empty(); });
      t = std::move(state.queue.front());
      state.queue.pop_front();
    }
    Complete(t, Perform(t));
  }
}

bool Enqueue(Transfer&& t) {
  State& state = GetState();
  std::lock_guard<std::mutex> guard(state.lock);
  if (!state.workerStarted) {
    try {
      std::thread(WorkerLoop).detach();
    } catch (...) {
      return false;
    }
    state.workerStarted = true;
  }
  state.queue.push_back(std::move(t));
  state.wake.notify_one();
  return true;
}

std::vector<std::string> SplitHeaders(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

}  // namespace

// ---- 5. the calls ----

HINTERNET InternetOpenA(LPCSTR agent, DWORD accessType, LPCSTR proxy, LPCSTR proxyBypass, DWORD flags) {
  if (accessType != INTERNET_OPEN_TYPE_PRECONFIG && accessType != INTERNET_OPEN_TYPE_DIRECT &&
      !(accessType == INTERNET_OPEN_TYPE_PROXY && proxy && *proxy)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!CurlReady()) {
    SetLastError(ERROR_INTERNET_INTERNAL_ERROR);
    return nullptr;
  }
  ObjectPtr session = std::make_shared<InternetObject>();
  session->kind = Kind::Session;
  session->agent = agent ? agent : "";
  session->accessType = accessType;
  session->proxy = proxy ? proxy : "";
  session->proxyBypass = proxyBypass ? proxyBypass : "";
  session->async = (flags & INTERNET_FLAG_ASYNC) != 0;
  return AddHandle(session);
}

INTERNET_STATUS_CALLBACK InternetSetStatusCallback(HINTERNET handle, INTERNET_STATUS_CALLBACK callback) {
  State& state = GetState();
  std::lock_guard<std::mutex> guard(state.lock);
  auto it = state.handles.find(reinterpret_cast<uintptr_t>(handle));
  if (it == state.handles.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INTERNET_INVALID_STATUS_CALLBACK;
  }
  INTERNET_STATUS_CALLBACK previous = it->second->callback;
  it->second->callback = callback;
  return previous;
}

HINTERNET InternetConnectA(HINTERNET session, LPCSTR serverName, INTERNET_PORT port, LPCSTR, LPCSTR, DWORD service,
                           DWORD, DWORD_PTR context) {
  ObjectPtr parent = FindHandle(session, Kind::Session);
  if (!parent) return nullptr;
  if (service != INTERNET_SERVICE_HTTP) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!IsValidHost(serverName)) {
    SetLastError(ERROR_INTERNET_INVALID_URL);
    return nullptr;
  }
  ObjectPtr connect = std::make_shared<InternetObject>();
  connect->kind = Kind::Connect;
  connect->parent = parent;
  connect->host = serverName;
  connect->port = port;
  connect->context = context;
  return AddHandle(connect);
}

HINTERNET HttpOpenRequestA(HINTERNET connect, LPCSTR verb, LPCSTR objectName, LPCSTR, LPCSTR referrer, LPCSTR*,
                           DWORD flags, DWORD_PTR context) {
  ObjectPtr parent = FindHandle(connect, Kind::Connect);
  if (!parent) return nullptr;
  std::string object = objectName && *objectName ? objectName : "/";
  std::string method = verb && *verb ? verb : "GET";
  if (!IsValidObject(object.c_str()) || !IsValidObject(method.c_str())) {
    SetLastError(ERROR_INTERNET_INVALID_URL);
    return nullptr;
  }
  if (object[0] != '/') object.insert(0, "/");
  ObjectPtr request = std::make_shared<InternetObject>();
  request->kind = Kind::Request;
  request->parent = parent;
  request->verb = method;
  request->object = object;
  request->referrer = referrer ? referrer : "";
  request->flags = flags;
  request->context = context;
  return AddHandle(request);
}

BOOL HttpSendRequestA(HINTERNET handle, LPCSTR headerText, DWORD headerLength, LPVOID optional, DWORD optionalLength) {
  ObjectPtr request = FindHandle(handle, Kind::Request);
  if (!request) return FALSE;
  const InternetObject& connect = *request->parent;
  const InternetObject& session = *connect.parent;
  {
    State& state = GetState();
    std::lock_guard<std::mutex> guard(state.lock);
    if (request->sent) {
      SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
      return FALSE;
    }
    request->sent = true;
  }

  Transfer t;
  t.request = request;
  bool secure = (request->flags & INTERNET_FLAG_SECURE) != 0;
  INTERNET_PORT port = connect.port ? connect.port : (secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT);
  bool defaultPort = port == (secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT);
  std::string hostPart = connect.host.find(':') != std::string::npos ? "[" + connect.host + "]" : connect.host;
  t.url = std::string(secure ? "https://" : "http://") + hostPart + (defaultPort ? "" : ":" + std::to_string(port)) +
          request->object;
  t.host = connect.host;
  t.verb = request->verb;
  t.agent = session.agent;
  t.referrer = request->referrer;
  if (headerText)
    t.headers = SplitHeaders(headerLength == DWORD(-1) ? std::string(headerText) : std::string(headerText, headerLength));
  if (optional && optionalLength) t.body.assign(static_cast<const char*>(optional), optionalLength);
  t.accessType = session.accessType;
  t.proxy = session.proxy;
  t.proxyBypass = session.proxyBypass;

  std::string recordFile = EnvText("LUMIVALE_NET_RECORD");
  if (!recordFile.empty()) {
    if (!Record(recordFile, t)) {
      SetLastError(ERROR_INTERNET_INTERNAL_ERROR);
      return FALSE;
    }
    t.recorded = true;
  }

  if (!session.async) {
    DWORD error = Perform(t);
    if (error) SetLastError(error);
    return error == 0;
  }
  if (!Enqueue(std::move(t))) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  SetLastError(ERROR_IO_PENDING);
  return FALSE;
}

BOOL InternetCloseHandle(HINTERNET handle) {
  State& state = GetState();
  std::lock_guard<std::mutex> guard(state.lock);
  auto it = state.handles.find(reinterpret_cast<uintptr_t>(handle));
  if (it == state.handles.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  it->second->closed = true;
  state.handles.erase(it);
  return TRUE;
}
