// Unhandled faults: the error mode, the top-level exception filter and what it is handed.
//
// SetUnhandledExceptionFilter installs signal handlers (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT,
// each on an alternate stack) and a std::terminate handler. The filter runs on the faulting thread
// with EXCEPTION_POINTERS describing the fault in the Windows manner:
//
//   SIGSEGV, SIGBUS            EXCEPTION_ACCESS_VIOLATION   (information: 0 read / 1 write, address)
//   SIGFPE integer divide      EXCEPTION_INT_DIVIDE_BY_ZERO
//   other SIGFPE               EXCEPTION_FLT_INVALID_OPERATION
//   SIGILL                     EXCEPTION_ILLEGAL_INSTRUCTION
//   SIGABRT                    STATUS_FATAL_APP_EXIT
//   uncaught C++ exception     EXCEPTION_CPP_EH
//
// EXCEPTION_EXECUTE_HANDLER ends the process with exit code 1; EXCEPTION_CONTINUE_SEARCH lets the
// signal's default action run. A fault while the filter runs ends the process with exit code 1, and
// so does a watchdog when the filter has not finished after 600 seconds.
#pragma once

#include <windef.h>

#define SEM_FAILCRITICALERRORS 0x0001
#define SEM_NOGPFAULTERRORBOX 0x0002
#define SEM_NOOPENFILEERRORBOX 0x8000

#define EXCEPTION_EXECUTE_HANDLER 1
#define EXCEPTION_CONTINUE_SEARCH 0

#define EXCEPTION_ACCESS_VIOLATION 0xC0000005u
#define EXCEPTION_INT_DIVIDE_BY_ZERO 0xC0000094u
#define EXCEPTION_FLT_INVALID_OPERATION 0xC0000090u
#define EXCEPTION_ILLEGAL_INSTRUCTION 0xC000001Du
#define STATUS_FATAL_APP_EXIT 0x40000015u
#define EXCEPTION_CPP_EH 0xE06D7363u
#define EXCEPTION_NONCONTINUABLE 0x1
#define EXCEPTION_MAXIMUM_PARAMETERS 15

typedef struct _EXCEPTION_RECORD {
  DWORD ExceptionCode;
  DWORD ExceptionFlags;
  struct _EXCEPTION_RECORD* ExceptionRecord;
  PVOID ExceptionAddress;
  DWORD NumberParameters;
  ULONG_PTR ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
} EXCEPTION_RECORD, *PEXCEPTION_RECORD;

typedef struct alignas(16) _M128A {
  DWORD64 Low;
  int64_t High;
} M128A, *PM128A;

#define CONTEXT_AMD64 0x00100000L
#define CONTEXT_CONTROL (CONTEXT_AMD64 | 0x1L)
#define CONTEXT_INTEGER (CONTEXT_AMD64 | 0x2L)
#define CONTEXT_SEGMENTS (CONTEXT_AMD64 | 0x4L)
#define CONTEXT_FLOATING_POINT (CONTEXT_AMD64 | 0x8L)
#define CONTEXT_FULL (CONTEXT_CONTROL | CONTEXT_INTEGER | CONTEXT_FLOATING_POINT)

// The x86-64 register record (1232 bytes, the Windows layout). FltSave is the FXSAVE image.
typedef struct alignas(16) _CONTEXT {
  DWORD64 P1Home, P2Home, P3Home, P4Home, P5Home, P6Home;
  DWORD ContextFlags;
  DWORD MxCsr;
  WORD SegCs, SegDs, SegEs, SegFs, SegGs, SegSs;
  DWORD EFlags;
  DWORD64 Dr0, Dr1, Dr2, Dr3, Dr6, Dr7;
  DWORD64 Rax, Rcx, Rdx, Rbx, Rsp, Rbp, Rsi, Rdi;
  DWORD64 R8, R9, R10, R11, R12, R13, R14, R15;
  DWORD64 Rip;
  BYTE FltSave[512];
  M128A VectorRegister[26];
  DWORD64 VectorControl;
  DWORD64 DebugControl, LastBranchToRip, LastBranchFromRip, LastExceptionToRip, LastExceptionFromRip;
} CONTEXT, *PCONTEXT;

typedef struct _EXCEPTION_POINTERS {
  PEXCEPTION_RECORD ExceptionRecord;
  PCONTEXT ContextRecord;
} EXCEPTION_POINTERS, *PEXCEPTION_POINTERS;

typedef LONG(WINAPI* PTOP_LEVEL_EXCEPTION_FILTER)(struct _EXCEPTION_POINTERS* ExceptionInfo);
typedef PTOP_LEVEL_EXCEPTION_FILTER LPTOP_LEVEL_EXCEPTION_FILTER;

// Recorded only: there is no fault box to suppress here. Returns the previous mode.
UINT SetErrorMode(UINT uMode);
UINT GetErrorMode();
// Returns the previous filter. A null filter leaves the handlers installed and lets every fault take
// its default action.
LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER lpTopLevelExceptionFilter);
