// The Win32 user layer, one header per service group. Grows with the application
// shell; only what is declared exists.
#pragma once

#include <windef.h>
#include <win32/user_keyboard.h>
#include <win32/user_windows.h>
#include <win32/user_messages.h>
#include <win32/user_input.h>
#include <win32/user_monitors.h>
#include <win32/user_dialogs.h>
#include <win32/user_menus.h>
