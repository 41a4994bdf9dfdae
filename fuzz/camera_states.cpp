// The controlled cameras' state file: read by both cameras, every record restored and a view built.
#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include "engine/scene/ControlledCamera.h"

// The orbit camera reads its file from the current folder.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetTestTimerMode();
  if (chdir(fuzzsupport::Folder().c_str()) != 0) std::perror("chdir");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string name = "ControlledCameraStates.bin";
  const std::string path = fuzzsupport::WriteInput(name, data, size);
  {
    CControlledCamera free;
    free.SetPersistStates(false);
    free.LoadStates(name.c_str());
    for (int i = 0; i < CControlledCamera::kStateCount; ++i) {
      free.RestoreState(i);
      free.UpdateViewMatrix();
    }
    CRoundControlledCamera orbit(true);
    orbit.SetPersistStates(false);
    orbit.UpdateViewMatrix();
  }
  std::remove(path.c_str());
  return 0;
}
