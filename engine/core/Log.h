// The program log and printf-style message formatting.
//
//   CLog / CLogFile      a log keeps its whole text in memory and writes each message to its file at once
//   LogMessage           formats, time-stamps every line start and hands the text to the log's Write
//   StampLogText         the line stamping of LogMessage (on the shared message buffer)
//   FormatString         printf into a std::string ("" when longer than 4090 characters)
//   FormatPointer        a pointer as 16 upper-case hex digits
//   GetErrorName         symbolic name of an HRESULT / Win32 code
//   GetProgramLog        the process-wide log, alive before main
//
// One process-wide lock makes format + stamp + Write atomic, since the music threads log too. The
// crash path calls SetLogLockTimeout first, so that a thread frozen inside the log cannot hang it.
#pragma once

#include <windef.h>

#include <cstdio>
#include <deque>
#include <string>

#define LUMIVALE_PRINTF_FORMAT(fmtIndex, argIndex) __attribute__((format(printf, fmtIndex, argIndex)))

class CLog {
public:
  CLog() = default;
  virtual ~CLog() = default;

  virtual bool Write(const char* text) = 0;
  virtual bool Close() { return true; }
  virtual std::string GetText() { return std::string(); }
  virtual std::string GetName() { return m_name; }

  // The last text written through LogMessage ended with a line feed.
  bool m_lineStart = true;
  // Full path of the log file once one is open.
  std::string m_name;
};

class CLogFile : public CLog {
public:
  CLogFile() = default;
  ~CLogFile() override;
  CLogFile(const CLogFile&) = delete;
  CLogFile& operator=(const CLogFile&) = delete;

  bool Write(const char* text) override;
  bool Close() override;
  // Close for a crashed process: writes the held-back messages to the file and lets go of it
  // without the heap (closing the stream would free its buffer), which the faulting thread may hold.
  void CloseAfterCrash();
  std::string GetText() override;
  virtual void SetMaxLines(int count);

  // Creates or truncates the file ("w+"); false leaves the log in memory only.
  bool Open(const char* path);
  // Appends to the text in memory and to the open file, flushed at once. Caller holds the log lock.
  void AppendText(const char* text);

  bool m_open = false;
  FILE* m_file = nullptr;
  std::string m_text;
  // < 0 unlimited, > 0 Write calls still written, 0 suspended (messages go to the backlog).
  int m_lineBudget = -1;
  int m_backlogCapacity = 10;
  std::deque<std::string> m_backlog;
};

// Size of the shared message buffer; formatted text is cut at kLogFormatLimit characters and the
// stamped text at kLogBufferSize - 1.
enum { kLogBufferSize = 15000, kLogFormatLimit = 14997 };

bool LogMessage(CLog& log, const char* fmt, ...) LUMIVALE_PRINTF_FORMAT(2, 3);
// The program log.
void LogMessage(const char* fmt, ...) LUMIVALE_PRINTF_FORMAT(1, 2);

// Rewrites the shared message buffer with a stamp at every line start; true when it ends with "\n".
// Caller holds the log lock.
bool StampLogText(bool lineStart);
// The shared message buffer (kLogBufferSize bytes).
char* GetLogMessageBuffer();

std::string FormatString(const char* fmt, ...) LUMIVALE_PRINTF_FORMAT(1, 2);
// "%p" as the system's own platform prints it: 16 upper-case hex digits, zero-padded (all zeros for
// null), with no "0x" of its own.
std::string FormatPointer(const void* pointer);

// "D3DERR_DEVICELOST", ..., "Unknown".
const char* GetErrorName(HRESULT hr);

// The process-wide program log, created on first use; never null.
CLogFile* GetProgramLog();

// One recursive lock is taken by LogMessage and by every CLogFile operation. After this call every wait
// for it gives up after `milliseconds` and goes on without it (the crash path: a thread frozen inside
// the log must not hold the report hostage).
void SetLogLockTimeout(unsigned milliseconds);
