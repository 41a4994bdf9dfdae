// Our Win32 subset on Linux. Declares exactly what the system calls, with the
// Windows names, types and constant values. No POSIX or X11 header may be
// included from here: their names (Window, Bool, None, Status) clash with ours.
#pragma once

#include <windef.h>
#include <winerror.h>
#include <winbase.h>
#include <winnls.h>
#include <winreg.h>
#include <winver.h>
#include <mmsystem.h>
#include <winuser.h>
#include <crtrand.h>
#include <win32/system_info.h>
#include <win32/com.h>
#include <win32/power.h>
#include <win32/gdi.h>
