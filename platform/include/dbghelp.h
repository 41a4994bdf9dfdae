// "DBGHELP.DLL": MiniDumpWriteDump, found through LoadLibraryA / GetProcAddress.
//
// The dump is text, written without the heap so that it works inside a crashed process:
//
//   LUMIVALE DUMP 1
//   code <8 hex digits> <name>
//   signal <number> <si_code>                 (0 0 for an uncaught C++ exception)
//   address <16 hex digits>
//   access read|write <16 hex digits>         (access violations only)
//   thread <id>
//   <register> <16 hex digits>                (rax ... r15, rip, eflags: one line each)
//   frame <nn> <module file name>+0x<offset>  (up to 64 return addresses, innermost first)
//   module <start>-<end> <path>               (every mapped file with executable code)
//   END
#pragma once

#include <windows.h>

typedef enum _MINIDUMP_TYPE { MiniDumpNormal = 0 } MINIDUMP_TYPE;

typedef struct _MINIDUMP_EXCEPTION_INFORMATION {
  DWORD ThreadId;
  PEXCEPTION_POINTERS ExceptionPointers;
  BOOL ClientPointers;
} MINIDUMP_EXCEPTION_INFORMATION, *PMINIDUMP_EXCEPTION_INFORMATION;

typedef void* PMINIDUMP_USER_STREAM_INFORMATION;
typedef void* PMINIDUMP_CALLBACK_INFORMATION;

// hFile is a handle of CreateFileA opened for writing. Without exception information the dump has
// no code, signal, address or registers lines.
BOOL WINAPI MiniDumpWriteDump(HANDLE hProcess, DWORD ProcessId, HANDLE hFile, MINIDUMP_TYPE DumpType,
                              PMINIDUMP_EXCEPTION_INFORMATION ExceptionParam,
                              PMINIDUMP_USER_STREAM_INFORMATION UserStreamParam,
                              PMINIDUMP_CALLBACK_INFORMATION CallbackParam);
typedef BOOL(WINAPI* MINIDUMPWRITEDUMP)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE, PMINIDUMP_EXCEPTION_INFORMATION,
                                        PMINIDUMP_USER_STREAM_INFORMATION, PMINIDUMP_CALLBACK_INFORMATION);
