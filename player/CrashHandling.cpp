// Crash handling of the player: the minidump filter, the restart for the report at most once a day,
// the report dialog and the mail with the log and the dump.
//
//   1. the globals and the date of the last report
//   2. CrashDumpFilter (no heap: it runs in a crashed process)
//   3. RestartForCrashReport
//   4. SendCrashReport, ErrorReportDlgProc
#include "player/CrashHandling.h"

#include "player/ReportMail.h"
#include "player/ScreensaverApp.h"

#include "engine/core/Log.h"
#include "engine/core/SystemHelpers.h"

#include <dbghelp.h>

#include <cstring>

// Product title that ReportKey appends to the registry key path on each call, so it must be set
// before MarkErrorReportSent or RestartForCrashReport reads or writes the day of the last report.
std::string g_strProductTitle;
// Called by SendCrashReport once the user has chosen to send, before the mail is built; when null,
// nothing is called.
ShellCallback g_pfnReportSentCallback = nullptr;
// Called at the end of CrashDumpFilter whether or not the dump was written; InstallCrashHandling
// sets it to RestartForCrashReport.
ShellCallback g_pfnCrashCallback = nullptr;

namespace {

// Registry value holding the day of the last report; RestartForCrashReport compares it as a string
// with Today().
const char kReportTimeValue[] = "LastErrorReportTime";

std::string ReportKey() { return "Software\\Quenvardis\\" + g_strProductTitle; }

// Local date as day, month and two-digit year, so two calls give equal strings exactly when they
// fall on the same calendar day.
std::string Today() {
  char date[256] = {};
  GetDateFormatA(LOCALE_USER_DEFAULT, 0, nullptr, "ddMMyy", date, sizeof date);
  return date;
}

}  // namespace

// ---- 1. the date of the last report ----

void MarkErrorReportSent() {
  const std::string today = Today();
  HKEY key = nullptr;
  // KEY_WOW64_64KEY makes 32-bit and 64-bit builds use the same registry view; if the key cannot
  // be created or opened, nothing is recorded and a report can be offered again the same day.
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, ReportKey().c_str(), 0, const_cast<char*>(""), REG_OPTION_NON_VOLATILE,
                      KEY_WOW64_64KEY | KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return;
  // The size counts the terminating null, as REG_SZ data includes it.
  RegSetValueExA(key, kReportTimeValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(today.c_str()),
                 DWORD(today.size() + 1));
  // Forces the value to disk at once, because the process ends through ExitProcess soon after a
  // report.
  RegFlushKey(key);
  RegCloseKey(key);
}

// ---- 2. CrashDumpFilter ----

void BuildMinidumpPath(char* path, size_t size) {
  // GetTempPathA returns the needed size when the buffer is too small, so a result of at least
  // `size` means nothing usable was written and the current folder is used instead.
  const DWORD length = GetTempPathA(DWORD(size), path);
  if (length == 0 || length >= size) std::strcpy(path, ".\\");
  // sizeof counts the null (13 bytes), so the name is added only when it fits whole; for example,
  // a 100-character folder in the 276-byte buffer leaves room.
  if (std::strlen(path) + sizeof "minidump.dmp" <= size) std::strcat(path, "minidump.dmp");
}

std::string MinidumpPath() {
  char path[MAX_PATH + 16] = {};
  BuildMinidumpPath(path, sizeof path);
  return path;
}

// Loads the help library from the program's folder first, then by the default search;
// EXCEPTION_EXECUTE_HANDLER is returned only when the dump was written.
LONG WINAPI CrashDumpFilter(struct _EXCEPTION_POINTERS* exception) {
  HMODULE library = nullptr;
  char path[MAX_PATH + 16] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  // A length of MAX_PATH means a truncated path, so no folder is taken from it; the 16 spare bytes
  // let "DBGHELP.DLL" and its null follow even the longest accepted path.
  char* slash = length > 0 && length < MAX_PATH ? std::strrchr(path, '\\') : nullptr;
  if (slash) {
    std::strcpy(slash + 1, "DBGHELP.DLL");
    library = LoadLibraryA(path);
  }
  if (!library) library = LoadLibraryA("DBGHELP.DLL");

  LONG result = EXCEPTION_CONTINUE_SEARCH;
  FARPROC proc = library ? GetProcAddress(library, "MiniDumpWriteDump") : nullptr;
  MINIDUMPWRITEDUMP writeDump = reinterpret_cast<MINIDUMPWRITEDUMP>(reinterpret_cast<void (*)()>(proc));
  if (writeDump) {
    char dumpPath[MAX_PATH + 16] = {};
    BuildMinidumpPath(dumpPath, sizeof dumpPath);
    // CREATE_ALWAYS replaces a dump left by an earlier crash, so the file holds the newest crash.
    HANDLE file = CreateFileA(dumpPath, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      MINIDUMP_EXCEPTION_INFORMATION information;
      information.ThreadId = GetCurrentThreadId();
      information.ExceptionPointers = exception;
      // The exception pointers are in this process's own address space.
      information.ClientPointers = FALSE;
      if (writeDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal, &information, nullptr, nullptr))
        result = EXCEPTION_EXECUTE_HANDLER;
      CloseHandle(file);
    }
  }
  if (g_pfnCrashCallback) g_pfnCrashCallback();
  return result;
}

// ---- 3. RestartForCrashReport ----

void RestartForCrashReport() {
  // A thread frozen inside the log (it may be the one that faulted) must not hold the report.
  SetLogLockTimeout(1000);
  // Whatever the log still holds back belongs to the crash.
  GetProgramLog()->SetMaxLines(-1);

  std::string stored;
  RegReadString(HKEY_LOCAL_MACHINE, ReportKey(), kReportTimeValue, stored, true);
  // If a report was already made today, the process ends with code 1 without any report: at most
  // one a day.
  if (stored == Today()) ExitProcess(1);

  char program[MAX_PATH + 1] = {};
  if (!GetModuleFileNameA(nullptr, program, MAX_PATH)) ExitProcess(1);
  // The log is closed before the new process starts, so that process reads the crashed run's whole
  // log.
  GetProgramLog()->Close();
  // A nonzero result ends this process and leaves the report to the new "/SHOWEXCEPTION" run;
  // otherwise this crashed process shows the report itself.
  if (StartProgramShown(std::string("\"") + program + "\" /SHOWEXCEPTION")) ExitProcess(1);
  SendCrashReport({GetProgramLog()->GetName(), MinidumpPath()});
}

// ---- 4. SendCrashReport, ErrorReportDlgProc ----

void SendCrashReport(const std::vector<std::string>& files) {
  // The crashed process may hold any lock: end without static destructors (ExitProcess), not exit.
  const INT_PTR choice =
      DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(199), nullptr, ErrorReportDlgProc, 0);
  // 202 is the send button's id; 200, a closed dialog, or a failed dialog (-1) ends with code 1
  // and no mail.
  if (choice != 202) ExitProcess(1);
  if (g_pfnReportSentCallback) g_pfnReportSentCallback();

  const ReportMailSettings settings = ReadReportMailSettings();
  std::string senderAddress = settings.senderName;
  // Spaces in the sender name become underscores, then "@" and the domain are appended to form the
  // address.
  for (char& c : senderAddress)
    if (c == ' ') c = '_';
  senderAddress += "@" + settings.senderDomain;

  CReportMail mail;
  mail.AddRecipient(settings.recipient);
  mail.SetSender(senderAddress, settings.senderName);
  mail.SetSubject("Crash report data");
  for (const std::string& path : files) mail.AddAttachment(path, ReportAttachmentName(path));
  mail.Send();
  // Ends whether or not sending succeeded.
  ExitProcess(1);
}

std::string ReportAttachmentName(const std::string& path) {
  const size_t slash = path.find_last_of('\\');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  // The comparison is exact and case-sensitive and runs from the last dot: "Player.log" becomes
  // "Player.txt", while "a.LOG" and "x.log.bak" stay unchanged.
  if (dot != std::string::npos && name.compare(dot, std::string::npos, ".log") == 0) name.replace(dot, 4, ".txt");
  return name;
}

INT_PTR ErrorReportDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      RECT rect = {};
      GetWindowRect(dialog, &rect);
      const int halfWidth = (rect.right - rect.left) / 2;
      const int halfHeight = (rect.bottom - rect.top) / 2;
      // Centers the dialog on the primary screen: for a 1920x1080 screen and a 400x200 dialog, x =
      // 960 - 200 = 760 and y = 540 - 100 = 440.
      const int x = int(float(GetSystemMetrics(SM_CXSCREEN)) * 0.5f - float(halfWidth));
      const int y = int(float(GetSystemMetrics(SM_CYSCREEN)) * 0.5f - float(halfHeight));
      SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == 202) {
        EndDialog(dialog, 202);
      } else if (LOWORD(wParam) == 200 || LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, 200);
      }
      return FALSE;
    case WM_CLOSE:
      // Closing from the title bar also counts as not sending.
      EndDialog(dialog, 200);
      return FALSE;
    default:
      return FALSE;
  }
}
