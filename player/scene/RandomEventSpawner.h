// Starts random items (the sun-ray flashes) while fewer than the wanted number are active; its clock
// runs on the process clock at speed 1 from construction. Until its items arrive it starts none.
#pragma once

#include "engine/core/Timer.h"

class Camera;

class RandomEventSpawner {
public:
  RandomEventSpawner() : m_Clock(nullptr, 1.0f) {}

  void Update(Camera* camera);

  CLocalTimer m_Clock;
};
