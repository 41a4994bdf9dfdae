#include "player/scene/ViewAngleFader.h"

void ViewAngleFader::RegisterTuning(TuningControl& /*tuning*/, const std::string& /*prefix*/) {}

void ViewAngleFader::Update(Camera* /*camera*/) {}
