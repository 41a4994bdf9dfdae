// The value a state had when a recorded draw was made, folded from a RecordingDevice's calls. The
// state cache sends only changes to the device, so a state that was never sent still holds the
// starting value the caller names (Direct3D's default after SetDevice).
#pragma once

#include "recording_device.h"

#include <string>

namespace state_at_draw {

inline bool IsDraw(const std::string& name) {
  return name == "DrawPrimitive" || name == "DrawIndexedPrimitive" || name == "DrawPrimitiveUP" ||
         name == "DrawIndexedPrimitiveUP";
}

// `call` is "SetRenderState" (unit ignored), "SetTextureStageState" or "SetSamplerState".
inline DWORD Value(const RecordingDevice& device, int draw, const std::string& call, DWORD unit, DWORD type,
                   DWORD initial) {
  DWORD value = initial;
  int draws = 0;
  for (const RecordingDevice::Call& c : device.calls) {
    if (IsDraw(c.name)) {
      if (draws++ == draw) return value;
      continue;
    }
    if (c.name != call) continue;
    if (call == "SetRenderState") {
      if (c.args.size() >= 2 && c.args[0] == type) value = c.args[1];
    } else if (c.args.size() >= 3 && c.args[0] == unit && c.args[1] == type) {
      value = c.args[2];
    }
  }
  ADD_FAILURE() << "no draw " << draw << " in the record";
  return value;
}

inline DWORD Render(const RecordingDevice& device, int draw, D3DRENDERSTATETYPE state, DWORD initial) {
  return Value(device, draw, "SetRenderState", 0, state, initial);
}
inline DWORD Stage(const RecordingDevice& device, int draw, DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                   DWORD initial) {
  return Value(device, draw, "SetTextureStageState", stage, type, initial);
}
inline DWORD Sampler(const RecordingDevice& device, int draw, DWORD sampler, D3DSAMPLERSTATETYPE type,
                     DWORD initial) {
  return Value(device, draw, "SetSamplerState", sampler, type, initial);
}

}  // namespace state_at_draw
