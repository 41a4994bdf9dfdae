// Entry of the settings program. For now it only reports its command line.
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
  std::printf("Lumivale 3D Screensaver settings:");
  for (int i = 1; i < argc; ++i) std::printf(" %s", argv[i]);
  std::printf("\n");
  return 0;
}
