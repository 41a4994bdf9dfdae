#include "player/scene/RandomEventSpawner.h"

void RandomEventSpawner::Update(Camera* /*camera*/) {}
