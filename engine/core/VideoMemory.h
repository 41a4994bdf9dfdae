// The video memory of the adapter behind a monitor, as WMI reports it, and the display device id that
// matches the monitor to WMI's controller list. Shared by the player and the settings program.
//
//   FindDisplayDeviceId    DirectDraw's device of the monitor -> the display device's PnP id
//   GetVideoMemoryFromWmi  "AdapterRAM" of the first "Win32_VideoController" whose "PNPDeviceID" holds that id
//
// Both are silent: a failure is an E_FAIL for the caller's own fall-back.
#pragma once

#include <windows.h>

enum { kDisplayDeviceIdChars = 512 };

// The DeviceID of the attached display device DirectDraw names for `monitor`, in `id`
// (kDisplayDeviceIdChars characters). S_OK, or E_FAIL with `id` untouched.
HRESULT FindDisplayDeviceId(HMONITOR monitor, WCHAR* id);

// *ramBytes = 0, then the adapter's "AdapterRAM" (the CIM uint32 read as a signed 32-bit number, so
// 2 GiB comes out negative and 0xFFFFFFFF as -1). S_OK when a controller matched, else E_FAIL; an
// unknown display device id matches nothing.
HRESULT GetVideoMemoryFromWmi(HMONITOR monitor, int* ramBytes);
