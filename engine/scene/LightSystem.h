// The scene's light list. Only declared for now: the device state cache keeps a pointer to the
// light system that last registered itself, and nothing here needs more of it yet.
#pragma once

class LightSystem;
