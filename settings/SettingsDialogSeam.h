// Where the settings mode shows the dialog: the modal display from template 2003 with the given owner
// (none when null), initial parameter 0, result unused.
#pragma once

#include <windows.h>

class CSettingsDlg;

void ShowSettingsDialog(CSettingsDlg& dialog, HINSTANCE instance, HWND owner);
