// The modal display of the settings dialog waits for the dialog layer; until the dialog files join,
// the mode shows nothing and ends, as a dialog without a user ends through Cancel.
#include "settings/SettingsDialogSeam.h"

void ShowSettingsDialog(CSettingsDlg& /*dialog*/, HINSTANCE /*instance*/, HWND /*owner*/) {}
