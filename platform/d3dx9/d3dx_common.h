// Helpers shared by the D3DX sources: buffers from bytes or text, file and resource reading, the
// log line for bad input. Platform-internal.
#pragma once

#include <d3dx9core.h>

#include <string>
#include <vector>

namespace d3dx {

// A buffer holding a copy of the bytes; null when out of memory.
ID3DXBuffer* MakeBuffer(const void* data, size_t size);
// A buffer holding the text and its terminating zero.
ID3DXBuffer* MakeTextBuffer(const std::string& text);

// The whole file named by a Windows path (mapped, matched without regard to case).
bool ReadWholeFile(const char* windowsPath, std::vector<unsigned char>* bytes);
// The bytes of an RT_RCDATA resource of the module (null: the program's own) by name or id.
bool FindResourceBytes(HMODULE module, const char* name, const void** data, size_t* size);

// One line on stderr, prefixed "d3dx: ", for input the layer refuses (broken files, bad calls).
void LogBadInput(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace d3dx
