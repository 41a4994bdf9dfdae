// Tuning changes as the on-screen editor makes them, for the scene tests.
#pragma once

#include "engine/tuning/TuningControl.h"

#include <string>

// The value stored, then the control told (its application's handler and the key's links).
inline void Change(TuningControl& tuning, const std::string& name, float value) {
  *tuning.Get(name, value) = value;
  tuning.ValueChanged(name, value);
}

// The same without an application to tell: the value stored, then the key's links called.
inline void ChangeLinksOnly(TuningControl& tuning, const std::string& name, float value) {
  *tuning.Get(name, value) = value;
  tuning.CallLinks(name);
}
