// Entry of the player. For now it only reports its command line.
#include <windows.h>

#include <cstdio>

#include "engine/core/Translation.h"

// The RCDATA id of this program's embedded "Languages.xml".
WORD GetTranslationResourceId() { return 111; }

int main(int argc, char** argv) {
  std::printf("Lumivale 3D Screensaver:");
  for (int i = 1; i < argc; ++i) std::printf(" %s", argv[i]);
  std::printf("\n");
  return 0;
}
