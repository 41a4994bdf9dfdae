// OLE pictures from a stream over a global memory block, rendered into a paint surface.
#include <windows.h>
#include <olectl.h>
#include <win32/gdi_paint.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static HWND window = [] {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = "FuzzPictureTarget";
    RegisterClassA(&windowClass);
    return CreateWindowExA(0, "FuzzPictureTarget", "", WS_POPUP, 0, 0, 37, 23, nullptr, nullptr, nullptr, nullptr);
  }();
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!block) return 0;
  if (size) std::memcpy(GlobalLock(block), data, size);
  GlobalUnlock(block);
  IStream* stream = nullptr;
  if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream))) {
    GlobalFree(block);
    return 0;
  }
  IPicture* picture = nullptr;
  if (SUCCEEDED(OleLoadPicture(stream, LONG(size), FALSE, IID_IPicture, reinterpret_cast<LPVOID*>(&picture)))) {
    OLE_XSIZE_HIMETRIC width = 0;
    OLE_YSIZE_HIMETRIC height = 0;
    picture->get_Width(&width);
    picture->get_Height(&height);
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    picture->Render(dc, 0, 0, 37, 23, 0, height, width, -height, nullptr);
    picture->Render(dc, 36, 22, -37, -23, width / 3, height / 2, width / 2 + 1, height / 3 + 1, nullptr);
    EndPaint(window, &paint);
    picture->Release();
  }
  stream->Release();
  return 0;
}
