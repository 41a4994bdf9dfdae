// Power and screen-saver settings: SystemParametersInfoA, power-setting notifications, the monitor
// device "\\.\LCD", the power status, and the machine-wide power requests.
//
// This host is never suspended and its monitor never switched off by us: the power requests are
// recorded and fail with ERROR_NOT_SUPPORTED, so the caller's fall-backs run. Timeouts and states a
// Linux machine cannot tell the Windows way come from the platform's answers
// (docs/architecture.md lists the keys). Suspend policies: <powrprof.h>.
#pragma once

#include <windef.h>
#include <winerror.h>

// ---- SystemParametersInfoA ----

#define SPI_GETSCREENSAVETIMEOUT 0x000E
#define SPI_SETSCREENSAVETIMEOUT 0x000F
#define SPI_GETSCREENSAVEACTIVE 0x0010
#define SPI_SETSCREENSAVEACTIVE 0x0011
#define SPI_GETLOWPOWERTIMEOUT 0x004F
#define SPI_GETPOWEROFFTIMEOUT 0x0050
#define SPI_SETSCREENSAVERRUNNING 0x0061
#define SPI_SCREENSAVERRUNNING SPI_SETSCREENSAVERRUNNING
#define SPI_GETSCREENSAVERRUNNING 0x0072
#define SPI_SETDESKWALLPAPER 0x0014
#define SPI_GETDESKWALLPAPER 0x0073

#define SPIF_UPDATEINIFILE 0x0001
#define SPIF_SENDWININICHANGE 0x0002
#define SPIF_SENDCHANGE SPIF_SENDWININICHANGE

// SPI_SETSCREENSAVERRUNNING (uiParam TRUE/FALSE; pvParam null or a BOOL* for the previous state)
// marks this process as a running screen saver for every process of the user;
// SPI_GETSCREENSAVERRUNNING (pvParam BOOL*) is TRUE while any process so marked still lives.
// SPI_GETSCREENSAVEACTIVE (BOOL*), SPI_GETSCREENSAVETIMEOUT and SPI_GETPOWEROFFTIMEOUT (int*,
// seconds). SPI_GETDESKWALLPAPER (uiParam characters into pvParam) and SPI_SETDESKWALLPAPER (pvParam the
// path) use HKCU "Control Panel\Desktop" "WallPaper"; with SPIF_SENDCHANGE the set broadcasts
// WM_SETTINGCHANGE (SPI_SETDESKWALLPAPER, 0). Other actions fail with ERROR_INVALID_PARAMETER.
BOOL SystemParametersInfoA(UINT uiAction, UINT uiParam, PVOID pvParam, UINT fWinIni);

// ---- power-setting notifications (WM_POWERBROADCAST) ----

#define PBT_APMQUERYSUSPEND 0x0000
#define PBT_APMSUSPEND 0x0004
#define PBT_APMRESUMESUSPEND 0x0007
#define PBT_APMPOWERSTATUSCHANGE 0x000A
#define PBT_APMRESUMEAUTOMATIC 0x0012
#define PBT_POWERSETTINGCHANGE 0x8013

#define DEVICE_NOTIFY_WINDOW_HANDLE 0x00000000
#define DEVICE_NOTIFY_SERVICE_HANDLE 0x00000001

// Data: one DWORD, 0 = monitor off, 1 = on.
inline constexpr GUID GUID_MONITOR_POWER_ON = {0x02731015, 0x4510, 0x4526, {0x99, 0xE6, 0xE5, 0xA1, 0x7E, 0xBD, 0x1A, 0xEA}};

// lParam of PBT_POWERSETTINGCHANGE; Data holds DataLength bytes.
typedef struct {
  GUID PowerSetting;
  DWORD DataLength;
  UCHAR Data[1];
} POWERBROADCAST_SETTING, *PPOWERBROADCAST_SETTING;

typedef PVOID HPOWERNOTIFY;
typedef const GUID* LPCGUID;

// Window recipients only (DEVICE_NOTIFY_WINDOW_HANDLE, a window of this process).
HPOWERNOTIFY RegisterPowerSettingNotification(HANDLE hRecipient, LPCGUID PowerSettingGuid, DWORD Flags);
BOOL UnregisterPowerSettingNotification(HPOWERNOTIFY Handle);

// ---- the monitor device ----

#ifndef GENERIC_READ
#define GENERIC_READ 0x80000000L
#define GENERIC_WRITE 0x40000000L
#endif
#ifndef FILE_SHARE_READ
#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#endif
#ifndef OPEN_EXISTING
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5
#endif
// "\\.\LCD" opens the monitor (close it with CloseHandle); any other "\\.\" name gives
// ERROR_FILE_NOT_FOUND. A plain file name is created or truncated for writing with GENERIC_WRITE and
// CREATE_ALWAYS (MiniDumpWriteDump writes to it); other plain opens give ERROR_NOT_SUPPORTED (files
// are read through the C runtime here).
HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
// The monitor's power state for a handle of "\\.\LCD".
BOOL GetDevicePowerState(HANDLE hDevice, BOOL* pfOn);

// ---- power status ----

#define AC_LINE_OFFLINE 0x00
#define AC_LINE_ONLINE 0x01
#define AC_LINE_UNKNOWN 0xFF
#define BATTERY_FLAG_HIGH 0x01
#define BATTERY_FLAG_LOW 0x02
#define BATTERY_FLAG_CRITICAL 0x04
#define BATTERY_FLAG_CHARGING 0x08
#define BATTERY_FLAG_NO_BATTERY 0x80
#define BATTERY_FLAG_UNKNOWN 0xFF
#define BATTERY_PERCENTAGE_UNKNOWN 0xFF
#define BATTERY_LIFE_UNKNOWN 0xFFFFFFFF

typedef struct _SYSTEM_POWER_STATUS {
  BYTE ACLineStatus;
  BYTE BatteryFlag;
  BYTE BatteryLifePercent;
  BYTE SystemStatusFlag;
  DWORD BatteryLifeTime;
  DWORD BatteryFullLifeTime;
} SYSTEM_POWER_STATUS, *LPSYSTEM_POWER_STATUS;

// From the kernel's power supplies (/sys/class/power_supply): mains online or no supply at all is
// AC power; the batteries give the flags and the percentage.
BOOL GetSystemPowerStatus(LPSYSTEM_POWER_STATUS lpSystemPowerStatus);

// Recorded (see <lumivale/power_testhooks.h>); always FALSE with ERROR_NOT_SUPPORTED.
BOOL SetSystemPowerState(BOOL fSuspend, BOOL fForce);
