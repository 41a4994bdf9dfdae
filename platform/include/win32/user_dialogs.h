// Message boxes.
//
// Every box is appended to a record file in the per-user state folder (caption, text, flags, answer,
// process id). The answer: $LUMIVALE_MSGBOX_ANSWER when set (a number or a name such as "IDYES"), else
// headless the box's default button, on X11 a modal GTK 3 message dialog.
#pragma once

#include <windef.h>

// buttons
#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#define MB_CANCELTRYCONTINUE 0x00000006L
// icons
#define MB_ICONHAND 0x00000010L
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONASTERISK 0x00000040L
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONINFORMATION MB_ICONASTERISK
// default button, modality, others
#define MB_DEFBUTTON1 0x00000000L
#define MB_DEFBUTTON2 0x00000100L
#define MB_DEFBUTTON3 0x00000200L
#define MB_DEFBUTTON4 0x00000300L
#define MB_APPLMODAL 0x00000000L
#define MB_SYSTEMMODAL 0x00001000L
#define MB_TASKMODAL 0x00002000L
#define MB_HELP 0x00004000L
#define MB_SETFOREGROUND 0x00010000L
#define MB_TOPMOST 0x00040000L
#define MB_TYPEMASK 0x0000000FL
#define MB_ICONMASK 0x000000F0L
#define MB_DEFMASK 0x00000F00L
#define MB_MODEMASK 0x00003000L
#define MB_MISCMASK 0x0000C000L

// answers
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDCLOSE 8
#define IDHELP 9
#define IDTRYAGAIN 10
#define IDCONTINUE 11

int MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType);

// ---- dialog boxes -------------------------------------------------------------------------------------
// A dialog resource (type RT_DIALOG) is our own text form of a template; the dialog window's class is
// "#32770", its controls are windows of the classes "Button", "Static", "msctls_trackbar32",
// "ComboBox" and "SysListView32". The controls' state lives in the window layer; code reads and
// changes it through the messages below. Headless nothing is drawn; on a display the dialog is a
// GTK 3 window. See <lumivale/dialog_testhooks.h> for driving a dialog without a user.

#define RT_DIALOG MAKEINTRESOURCEA(5)

typedef INT_PTR (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);

// Template styles
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_CENTER 0x0800L
#define DS_SHELLFONT (DS_SETFONT | 0x0008L)

#define WS_EX_STATICEDGE 0x00020000L

// Buttons
#define BS_PUSHBUTTON 0x00000000L
#define BS_DEFPUSHBUTTON 0x00000001L
#define BS_CHECKBOX 0x00000002L
#define BS_AUTOCHECKBOX 0x00000003L
#define BS_GROUPBOX 0x00000007L
#define BS_TYPEMASK 0x0000000FL

#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BM_CLICK 0x00F5
#define BST_UNCHECKED 0x0000
#define BST_CHECKED 0x0001
#define BN_CLICKED 0

// Static texts
#define SS_LEFT 0x00000000L

// Drop-down lists
#define CBS_DROPDOWNLIST 0x0003L
#define CB_ERR (-1)
#define CB_GETCOUNT 0x0146
#define CB_GETCURSEL 0x0147
#define CB_GETLBTEXT 0x0148
#define CB_GETLBTEXTLEN 0x0149
#define CB_ADDSTRING 0x0143
#define CB_RESETCONTENT 0x014B
#define CB_SETCURSEL 0x014E
#define CB_GETITEMDATA 0x0150
#define CB_SETITEMDATA 0x0151
#define CBN_SELCHANGE 1
#define CBN_SELENDOK 9

// Dialog messages
#define DM_GETDEFID (WM_USER + 0)
#define DC_HASDEFID 0x534B

// The dialog runs modally on the calling thread: it is created from the template (centred on the
// screen with DS_CENTER, else at the template position in the owner's client area), its procedure
// gets WM_INITDIALOG (wParam the first tab-stop control, lParam dwInitParam), it is shown, and the
// owner is disabled until EndDialog. The loop handles Escape (WM_COMMAND IDCANCEL), Enter (the
// default button's BN_CLICKED) and WM_CLOSE the procedure leaves alone (IDCANCEL). -1 when the
// template is missing or broken (a log line says why).
INT_PTR DialogBoxParamA(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                        LPARAM dwInitParam);
// The dialog ends with nResult once its procedure returns to the loop.
BOOL EndDialog(HWND hDlg, INT_PTR nResult);
// The default processing of a dialog message its procedure did not handle.
LRESULT DefDlgProcA(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam);
// The child whose control id is nIDDlgItem; null when none.
HWND GetDlgItem(HWND hDlg, int nIDDlgItem);
int GetDlgCtrlID(HWND hWnd);
LRESULT SendDlgItemMessageA(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam);
BOOL SetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPCSTR lpString);
UINT GetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPSTR lpString, int cchMax);
BOOL CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck);
UINT IsDlgButtonChecked(HWND hDlg, int nIDButton);

// Enabling: WS_DISABLED; the window gets WM_ENABLE when the state changes. Returns whether it was
// disabled before.
BOOL EnableWindow(HWND hWnd, BOOL bEnable);
BOOL IsWindowEnabled(HWND hWnd);
// The active window of the calling process (null when another program has the focus).
HWND GetActiveWindow();
