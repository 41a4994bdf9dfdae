// The common file dialog: GetOpenFileNameA.
#pragma once

#include <windows.h>

typedef UINT_PTR (*LPOFNHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagOFNA {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCSTR lpstrFilter;
  LPSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;
  LPSTR lpstrFile;
  DWORD nMaxFile;
  LPSTR lpstrFileTitle;
  DWORD nMaxFileTitle;
  LPCSTR lpstrInitialDir;
  LPCSTR lpstrTitle;
  DWORD Flags;
  WORD nFileOffset;
  WORD nFileExtension;
  LPCSTR lpstrDefExt;
  LPARAM lCustData;
  LPOFNHOOKPROC lpfnHook;
  LPCSTR lpTemplateName;
  void* pvReserved;
  DWORD dwReserved;
  DWORD FlagsEx;
} OPENFILENAMEA, *LPOPENFILENAMEA;

#define OFN_READONLY 0x00000001
#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_ALLOWMULTISELECT 0x00000200
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_EXPLORER 0x00080000

#define CDERR_INITIALIZATION 0x0002
#define CDERR_STRUCTSIZE 0x0001
#define FNERR_BUFFERTOOSMALL 0x3003

// lStructSize: sizeof(OPENFILENAMEA), or 88 / 76 as 32-bit programs give it.
// The user picks existing files. One file: its Windows path in lpstrFile, nFileOffset at its name.
// Several (OFN_ALLOWMULTISELECT): the folder, a zero, each name followed by a zero, and a final zero.
// lpstrFileTitle gets the (first) name. FALSE when cancelled (CommDlgExtendedError 0) or when
// lpstrFile is too small (FNERR_BUFFERTOOSMALL, the size needed in its first two bytes).
// The dialog script answers first (<lumivale/dialog_testhooks.h>); else on a display a GTK file
// chooser (one filter per pair of lpstrFilter, patterns split at ';' without regard to case, the first
// selected), and headless the dialog is cancelled.
BOOL GetOpenFileNameA(LPOPENFILENAMEA lpofn);
DWORD CommDlgExtendedError();
