// D3DX 9 umbrella header.
#pragma once

#include <d3dx9math.h>
