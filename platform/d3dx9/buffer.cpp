// ID3DXBuffer, D3DXCreateBuffer and the small helpers of d3dx_common.h.
#include "platform/d3dx9/d3dx_common.h"

#include <windows.h>
#include <lumivale/paths.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace d3dx {
namespace {

class Buffer final : public ID3DXBuffer {
 public:
  explicit Buffer(size_t size) : bytes_(size, 0) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ID3DXBuffer) {
      AddRef();
      *ppv = static_cast<ID3DXBuffer*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  LPVOID STDMETHODCALLTYPE GetBufferPointer() override { return bytes_.data(); }
  DWORD STDMETHODCALLTYPE GetBufferSize() override { return static_cast<DWORD>(bytes_.size()); }

 private:
  ~Buffer() = default;
  std::atomic<ULONG> refs_{1};
  std::vector<unsigned char> bytes_;
};

}  // namespace

ID3DXBuffer* MakeBuffer(const void* data, size_t size) {
  Buffer* buffer = new (std::nothrow) Buffer(size);
  if (buffer && size && data) std::memcpy(buffer->GetBufferPointer(), data, size);
  return buffer;
}

ID3DXBuffer* MakeTextBuffer(const std::string& text) { return MakeBuffer(text.c_str(), text.size() + 1); }

bool ReadWholeFile(const char* windowsPath, std::vector<unsigned char>* bytes) {
  if (!windowsPath || !*windowsPath) return false;
  std::string path = platform::MapPath(windowsPath);
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  bytes->clear();
  unsigned char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes->insert(bytes->end(), chunk, chunk + n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

bool FindResourceBytes(HMODULE module, const char* name, const void** data, size_t* size) {
  if (!name) return false;
  if (!module) module = GetModuleHandleA(nullptr);
  HRSRC info = FindResourceA(module, name, RT_RCDATA);
  if (!info) return false;
  HGLOBAL handle = LoadResource(module, info);
  const void* bytes = handle ? LockResource(handle) : nullptr;
  if (!bytes) return false;
  *data = bytes;
  *size = SizeofResource(module, info);
  return true;
}

void LogBadInput(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::fprintf(stderr, "d3dx: %s\n", line);
}

}  // namespace d3dx

HRESULT WINAPI D3DXCreateBuffer(DWORD NumBytes, LPD3DXBUFFER* ppBuffer) {
  if (!ppBuffer) return D3DERR_INVALIDCALL;
  *ppBuffer = d3dx::MakeBuffer(nullptr, NumBytes);
  return *ppBuffer ? S_OK : E_OUTOFMEMORY;
}
