// The program log and printf-style message formatting.
//
//   log lock          one recursive lock for the message buffer and every log
//   CLogFile          open, write with the line budget, close, text
//   stamping          StampLogText over the shared message buffer
//   LogMessage        both forms, FormatString, GetErrorName
//   program log       created during static initialisation, file closed at exit
#include "engine/core/Log.h"

#include <windows.h>
#include <dxerr.h>
#include <lumivale/diagnostics.h>
#include <lumivale/paths.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <vector>

// ---- log lock ----

namespace {

// Never destroyed: threads and late static destructors may still log during exit.
std::recursive_timed_mutex& LogMutex() {
  static std::recursive_timed_mutex* const mutex = new std::recursive_timed_mutex();
  return *mutex;
}

// < 0: wait as long as it takes.
std::atomic<int> s_lockTimeoutMs{-1};

class LogLockGuard {
public:
  LogLockGuard() {
    const int timeoutMs = s_lockTimeoutMs.load();
    if (timeoutMs < 0) {
      LogMutex().lock();
      m_owned = true;
    } else {
      m_owned = LogMutex().try_lock_for(std::chrono::milliseconds(timeoutMs));
    }
  }
  ~LogLockGuard() {
    if (m_owned) LogMutex().unlock();
  }
  LogLockGuard(const LogLockGuard&) = delete;
  LogLockGuard& operator=(const LogLockGuard&) = delete;

private:
  bool m_owned = false;
};

// Zero-initialised before any constructor runs, so a message from static initialisation is safe.
char s_messageBuffer[kLogBufferSize];

// The platform's reports of broken user files that came before the program log had its file
// (the registry is read before the log's folder is known): written to the file when it opens.
std::vector<std::string>& EarlyReports() {
  static std::vector<std::string>* const reports = new std::vector<std::string>();
  return *reports;
}

const char kBudgetWarning[] = "WARNING! Maximum lines count was reached. Logging was suspended.\n";

}  // namespace

void SetLogLockTimeout(unsigned milliseconds) {
  s_lockTimeoutMs.store(milliseconds > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(milliseconds));
}

// ---- CLogFile ----

CLogFile::~CLogFile() {
  Close();
}

bool CLogFile::Open(const char* path) {
  FILE* file = std::fopen(platform::MapPath(path).c_str(), "w+");
  if (!file) return false;

  std::vector<char> fullPath(65535);
  const DWORD length = GetFullPathNameA(path, static_cast<DWORD>(fullPath.size()), fullPath.data(), nullptr);

  LogLockGuard lock;
  if (m_file) std::fclose(m_file);  // a second Open must not leak the first stream
  m_file = file;
  m_open = true;
  m_name = (length > 0 && length < fullPath.size()) ? std::string(fullPath.data(), length) : std::string(path);
  if (this == GetProgramLog()) {
    for (const std::string& report : EarlyReports()) std::fwrite(report.data(), 1, report.size(), m_file);
    EarlyReports().clear();
    std::fflush(m_file);
  }
  return true;
}

void CLogFile::AppendText(const char* text) {
  m_text += text;
  if (m_open && m_file) {
    std::fwrite(text, 1, std::strlen(text), m_file);
    std::fflush(m_file);
  }
}

bool CLogFile::Write(const char* text) {
  LogLockGuard lock;
  if (m_lineBudget != 0) {
    AppendText(text);
    if (m_lineBudget > 0) {
      --m_lineBudget;
      if (m_lineBudget == 0) AppendText(kBudgetWarning);
    }
  } else {
    if (static_cast<int>(m_backlog.size()) >= m_backlogCapacity && !m_backlog.empty()) m_backlog.pop_front();
    m_backlog.emplace_back(text);
  }
  return true;
}

bool CLogFile::Close() {
  LogLockGuard lock;
  if (m_file) {
    std::fclose(m_file);
    m_file = nullptr;
  }
  m_open = false;
  return true;
}

void CLogFile::CloseAfterCrash() {
  LogLockGuard lock;
  if (m_file) {
    for (const std::string& held : m_backlog) std::fwrite(held.data(), 1, held.size(), m_file);
    std::fflush(m_file);
  }
  // The stream stays allocated and its descriptor open until the process ends.
  m_file = nullptr;
  m_open = false;
}

std::string CLogFile::GetText() {
  LogLockGuard lock;
  return m_text;
}

void CLogFile::SetMaxLines(int count) {
  LogLockGuard lock;
  m_lineBudget = count;
  if (count == -1) {
    while (!m_backlog.empty()) {
      AppendText(m_backlog.front().c_str());
      m_backlog.pop_front();
    }
  }
}

// ---- stamping ----

char* GetLogMessageBuffer() {
  return s_messageBuffer;
}

bool StampLogText(bool lineStart) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  char stamp[32];
  std::snprintf(stamp, sizeof(stamp), "%02u:%02u:%02u:%04u - ", unsigned(now.wHour), unsigned(now.wMinute),
                unsigned(now.wSecond), unsigned(now.wMilliseconds));

  const char* message = s_messageBuffer;
  const size_t length = std::strlen(message);
  const bool endsWithLineFeed = length > 0 && message[length - 1] == '\n';

  std::string out;
  out.reserve(length + 64);
  if (lineStart) out += stamp;
  size_t from = 0;
  for (size_t i = 0; i + 1 < length; ++i) {
    if (message[i] == '\n') {
      out.append(message + from, i + 1 - from);
      out += stamp;
      from = i + 1;
    }
  }
  out.append(message + from, length - from);

  const size_t kept = out.size() < size_t(kLogBufferSize - 1) ? out.size() : size_t(kLogBufferSize - 1);
  std::memcpy(s_messageBuffer, out.data(), kept);
  s_messageBuffer[kept] = '\0';
  return endsWithLineFeed;
}

// ---- LogMessage, FormatString, GetErrorName ----

namespace {

bool LogMessageV(CLog& log, const char* fmt, va_list args) {
  LogLockGuard lock;
  // The limit plus the terminating zero: longer output keeps its first kLogFormatLimit characters.
  if (std::vsnprintf(s_messageBuffer, kLogFormatLimit + 1, fmt, args) < 0) s_messageBuffer[0] = '\0';
  log.m_lineStart = StampLogText(log.m_lineStart);
  return log.Write(s_messageBuffer);
}

}  // namespace

bool LogMessage(CLog& log, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const bool written = LogMessageV(log, fmt, args);
  va_end(args);
  return written;
}

void LogMessage(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  LogMessageV(*GetProgramLog(), fmt, args);
  va_end(args);
}

std::string FormatString(const char* fmt, ...) {
  enum { kBufferSize = 4096, kLimit = 4090 };
  char buffer[kBufferSize] = {};
  va_list args;
  va_start(args, fmt);
  const int produced = std::vsnprintf(buffer, kBufferSize, fmt, args);
  va_end(args);
  if (produced <= 0 || produced > kLimit) return std::string();
  return std::string(buffer, static_cast<size_t>(produced));
}

std::string FormatPointer(const void* pointer) {
  char buffer[17];
  std::snprintf(buffer, sizeof(buffer), "%016llX",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pointer)));
  return buffer;
}

const char* GetErrorName(HRESULT hr) {
  const char* name = DXGetErrorString(hr);
  return name ? name : "Unknown";
}

// ---- program log ----

CLogFile* GetProgramLog() {
  // Never destroyed (late destructors may still log); the file is closed at exit below.
  static CLogFile* const log = new CLogFile();
  return log;
}

namespace {

struct ProgramLogLifetime {
  ProgramLogLifetime() {
    GetProgramLog();
    // The platform's reports of broken user files go to this log.
    platform::SetDiagnosticSink([](const char* line) {
      LogLockGuard lock;
      CLogFile* log = GetProgramLog();
      LogMessage("%s", line);
      if (!log->m_open) EarlyReports().emplace_back(s_messageBuffer);  // as stamped
    });
  }
  ~ProgramLogLifetime() {
    // A thread stuck inside the log must not hang the exit.
    SetLogLockTimeout(1000);
    GetProgramLog()->Close();
  }
};

ProgramLogLifetime s_programLogLifetime;

}  // namespace
