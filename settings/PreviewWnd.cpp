// The preview window: a child of the lent window, the still picture of resource "JPEGFILE" 150 drawn
// over its whole client area, and a message loop until the window is destroyed.
#include "settings/PreviewWnd.h"

#include <olectl.h>
#include <win32/gdi_paint.h>

#include <cstring>

#include "engine/core/Log.h"

namespace {

// The window and its picture; one per process, kept to its end.
class CPreviewWnd {
public:
  ~CPreviewWnd() {
    if (m_pPicture) m_pPicture->Release();
  }

  bool Create(HINSTANCE instance, HWND parent, const RECT& rect) {
    WNDCLASSA windowClass = {};
    windowClass.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    windowClass.lpfnWndProc = &CPreviewWnd::WindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = HBRUSH(intptr_t(COLOR_WINDOW + 1));
    windowClass.lpszClassName = "LumivalePreviewWindow";
    RegisterClassA(&windowClass);
    m_hWnd = CreateWindowExA(0, windowClass.lpszClassName, "", WS_CHILD | WS_VISIBLE, rect.left, rect.top,
                             rect.right - rect.left, rect.bottom - rect.top, parent, nullptr, instance, this);
    return m_hWnd != nullptr;
  }

  // Any failing step leaves the window without a picture.
  void LoadPicture(HINSTANCE instance) {
    if (m_pPicture) m_pPicture->Release();
    m_pPicture = nullptr;
    HRSRC resource = FindResourceA(instance, MAKEINTRESOURCEA(150), "JPEGFILE");
    if (!resource) return;
    const DWORD size = SizeofResource(instance, resource);
    HGLOBAL loaded = LoadResource(instance, resource);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    HGLOBAL block = bytes ? GlobalAlloc(GMEM_MOVEABLE, size) : nullptr;
    if (!block) return;
    std::memcpy(GlobalLock(block), bytes, size);
    GlobalUnlock(block);
    FreeResource(loaded);
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream))) {
      GlobalFree(block);
      return;
    }
    if (SUCCEEDED(OleLoadPicture(stream, LONG(size), FALSE, IID_IPicture, reinterpret_cast<LPVOID*>(&m_pPicture)))) {
      m_pPicture->get_Width(&m_nWidth);
      m_pPicture->get_Height(&m_nHeight);
    }
    stream->Release();
  }

  HWND m_hWnd = nullptr;

private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      SetWindowLongPtrA(window, GWLP_USERDATA,
                        LONG_PTR(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams));
    }
    CPreviewWnd* self = reinterpret_cast<CPreviewWnd*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    switch (message) {
      case WM_PAINT:
        if (self) {
          self->OnPaint(window);
          return 0;
        }
        break;
      case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
      default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
  }

  void OnPaint(HWND window) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client = {};
    GetClientRect(window, &client);
    // From the picture's top edge downwards: HIMETRIC counts y from the bottom.
    if (m_pPicture && dc)
      m_pPicture->Render(dc, 0, 0, client.right, client.bottom, 0, m_nHeight, m_nWidth, -m_nHeight, nullptr);
    EndPaint(window, &paint);
  }

  IPicture* m_pPicture = nullptr;
  OLE_XSIZE_HIMETRIC m_nWidth = 0;
  OLE_YSIZE_HIMETRIC m_nHeight = 0;
};

CPreviewWnd& PreviewWindow() {
  static CPreviewWnd window;
  return window;
}

}  // namespace

int RunPreview(HINSTANCE instance, HWND parent) {
  RECT rect = {};
  // A lent X window is no window of this process: GetClientRect is what knows it.
  if (!parent || !GetClientRect(parent, &rect)) {
    LogMessage("Preview: %llu is no window\n", (unsigned long long)(uintptr_t)parent);
    return 0;
  }
  AdjustWindowRect(&rect, WS_CHILD | WS_VISIBLE, FALSE);
  CPreviewWnd& preview = PreviewWindow();
  if (!preview.Create(instance, parent, rect)) {
    LogMessage("Preview: no window in %llu\n", (unsigned long long)(uintptr_t)parent);
    return 0;
  }
  preview.LoadPicture(instance);
  ShowWindow(preview.m_hWnd, SW_SHOW);
  UpdateWindow(preview.m_hWnd);  // the first picture without waiting for the loop
  MSG message;
  for (;;) {
    const BOOL got = GetMessageA(&message, nullptr, 0, 0);
    if (got == 0) return int(message.wParam);
    if (got == -1) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}
