// Symbolic names of HRESULT and Win32 codes for the log ("Unknown" for others).
#pragma once

#include <windef.h>

const char* DXGetErrorStringA(HRESULT hr);
#define DXGetErrorString DXGetErrorStringA
