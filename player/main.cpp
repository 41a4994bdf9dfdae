// Entry of the player: "Lumivale 3D Screensaver.exe".
#include "player/scene/Lumivale.h"

#include "engine/core/Translation.h"

// The RCDATA id of this program's embedded "Languages.xml".
WORD GetTranslationResourceId() { return 111; }

int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previous*/, LPSTR commandLine, int /*show*/) {
  return RunApplication(new Lumivale(commandLine ? commandLine : ""), instance);
}

// The process starts here; WinMain gets the command line after the program name, as Windows gives it.
int main(int /*argc*/, char** /*argv*/) {
  const char* line = GetCommandLineA();
  if (*line == '"') {
    ++line;
    while (*line && *line != '"') ++line;
    if (*line == '"') ++line;
  } else {
    while (*line && *line != ' ' && *line != '\t') ++line;
  }
  while (*line == ' ' || *line == '\t') ++line;
  return WinMain(HINSTANCE(GetModuleHandleA(nullptr)), nullptr, const_cast<LPSTR>(line), SW_SHOWNORMAL);
}
