// D3DX 9 umbrella header.
#pragma once

#include <d3dx9math.h>
#include <d3dx9fvf.h>
#include <d3dx9core.h>
#include <d3dx9tex.h>
#include <d3dx9shader.h>
#include <d3dx9mesh.h>
#include <d3dx9effect.h>
