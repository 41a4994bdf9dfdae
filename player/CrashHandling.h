// The crash report of the player beyond the globals in ScreensaverApp.h: the report itself, its
// dialog, and the two start-up steps that a test program runs as the player does.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// "<temporary folder>minidump.dmp", or ".\minidump.dmp" without a temporary folder. Writes into
// `path` (at least MAX_PATH + 16 bytes) without the heap: the exception filter uses it.
void BuildMinidumpPath(char* path, size_t size);
std::string MinidumpPath();

// Shows dialog 199; on "Send Error Report" marks the day and mails `files` (full paths). Ends the
// process with exit code 1.
[[noreturn]] void SendCrashReport(const std::vector<std::string>& files);
// The name a report file travels under: the path's last part, with a final ".log" (exactly so) made ".txt".
std::string ReportAttachmentName(const std::string& path);
INT_PTR ErrorReportDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The log file's path as the start-up opens it: "LogsRootDir" (a "\" added when missing) or the
// 32-bit system folder, then the product name and ".log".
std::string ProgramLogPath(const std::string& productName);

// With "/SHOWEXCEPTION" on the command line: `readSettings`, then the report of the previous crash
// with its log and dump (never returns). Without it nothing happens.
void ReportPreviousCrash(const std::string& productName, void (*readSettings)(void* context), void* context);

// No fault box, the minidump filter, the restart for the report as the crash callback.
void InstallCrashHandling();
