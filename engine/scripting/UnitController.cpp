#include "engine/scripting/UnitController.h"

void UnitController::Update() {}

void UnitController::OnCameraChanged() {}
