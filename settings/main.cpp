// Entry of the settings program: "Lumivale 3D Screensaver.scr".
#include <windows.h>

#include "engine/core/Translation.h"
#include "settings/SettingsProgram.h"

// The RCDATA id of this program's embedded "Languages.xml".
WORD GetTranslationResourceId() { return 11; }

int main(int /*argc*/, char** /*argv*/) {
  return SettingsProgramMain(HINSTANCE(GetModuleHandleA(nullptr)), GetCommandLineA());
}
