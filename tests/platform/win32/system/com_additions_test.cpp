// COM's apartment models and process security, one-dimensional SAFEARRAYs, the WMI namespace
// "root\WMI" with its monitor ids through WQL (from an answer, else the monitors' EDID), and OLE
// pictures over global memory streams.
#include <gtest/gtest.h>

#include <windows.h>
#include <olectl.h>
#include <wbemidl.h>
#include <win32/gdi_paint.h>

#include <lumivale/paint_testhooks.h>
#include <lumivale/user_testhooks.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/system/answers.h"
#include "platform/win32/user/monitors.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace {

// Keeps the low byte of each wide character, enough for the ASCII ids compared here. A null
// pointer gives an empty string.
std::string Narrow(const WCHAR* text) {
  std::string out;
  for (; text && *text; ++text) out += char(*text);
  return out;
}

}  // namespace

TEST(Com, ApartmentModelsAndSecurityOnce) {
  // Security cannot be set before COM is started on the thread.
  EXPECT_EQ(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, 0, 3, nullptr, 0, nullptr), CO_E_NOTINITIALIZED);
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  // A repeat start with the same model gives S_FALSE and still counts; a different model is
  // refused and does not count.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
  // Process security can be set only once per process.
  EXPECT_EQ(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, 0, 3, nullptr, 0, nullptr), S_OK);
  EXPECT_EQ(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, 0, 3, nullptr, 0, nullptr), RPC_E_TOO_LATE);
  CoUninitialize();
  // Two calls balance the S_OK and S_FALSE starts; the refused one needs none.
  CoUninitialize();
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);  // a new start may choose again
  CoUninitialize();
}

TEST(SafeArray, VectorsKeepTheirBoundsAndElements) {
  // Three VT_I4 elements with lower bound 1, so the valid indices are 1 to 3 and both 0 and 4 fail
  // with DISP_E_BADINDEX.
  SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 1, 3);
  ASSERT_NE(array, nullptr);
  LONG lower = 0, upper = 0;
  EXPECT_EQ(SafeArrayGetLBound(array, 1, &lower), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(array, 1, &upper), S_OK);
  EXPECT_EQ(lower, 1);
  EXPECT_EQ(upper, 3);
  for (LONG i = 1; i <= 3; ++i) {
    LONG value = i * 10;
    EXPECT_EQ(SafeArrayPutElement(array, &i, &value), S_OK);
  }
  LONG index = 0, value = 0;
  EXPECT_EQ(SafeArrayGetElement(array, &index, &value), DISP_E_BADINDEX);
  index = 4;
  EXPECT_EQ(SafeArrayGetElement(array, &index, &value), DISP_E_BADINDEX);
  index = 3;
  EXPECT_EQ(SafeArrayGetElement(array, &index, &value), S_OK);
  EXPECT_EQ(value, 30);
  void* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(array, &data), S_OK);
  EXPECT_EQ(static_cast<LONG*>(data)[0], 10);
  // SafeArrayAccessData locked the array, so destroying it fails until SafeArrayUnaccessData.
  EXPECT_EQ(SafeArrayDestroy(array), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayUnaccessData(array), S_OK);
  EXPECT_EQ(SafeArrayCreateVector(VT_BSTR, 0, 1), nullptr);  // only fixed-size elements

  VARIANT variant;
  VariantInit(&variant);
  variant.vt = VT_ARRAY | VT_I4;
  variant.parray = array;
  // The array is owned by the variant from here on and must not be used afterwards.
  EXPECT_EQ(VariantClear(&variant), S_OK);  // frees the array
  EXPECT_EQ(variant.vt, VT_EMPTY);
}

TEST(Wmi, MonitorIdsOfTheWmiNamespaceThroughWql) {
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  // Entries are separated by ';' and each is "instance id|friendly name". The middle entry has no
  // '|' and yields no object, so two objects are expected.
  platform::SetAnswer("wmi.monitor_ids", "DISPLAY\\LMV0001\\5&1|Office; no bar here ;DISPLAY\\ABC\\1|Studio");
  IWbemLocator* locator = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                             reinterpret_cast<void**>(&locator)),
            S_OK);
  IWbemServices* services = nullptr;
  BSTR space = SysAllocString(u"ROOT\\WMI");
  ASSERT_EQ(locator->ConnectServer(space, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services), S_OK);
  IEnumWbemClassObject* items = nullptr;
  BSTR wql = SysAllocString(u"WQL");
  BSTR other = SysAllocString(u"SQL");
  // Extra spaces and a lowercase keyword are accepted.
  BSTR query = SysAllocString(u"select  *  FROM WmiMonitorID");
  // A column list instead of * is refused as an invalid query.
  BSTR bad = SysAllocString(u"SELECT Name FROM WmiMonitorID");
  BSTR video = SysAllocString(u"SELECT * FROM Win32_VideoController");
  EXPECT_EQ(services->ExecQuery(other, query, 0, nullptr, &items), WBEM_E_INVALID_QUERY_TYPE);
  EXPECT_EQ(services->ExecQuery(wql, bad, 0, nullptr, &items), WBEM_E_INVALID_QUERY);
  EXPECT_EQ(services->ExecQuery(wql, video, 0, nullptr, &items), WBEM_E_INVALID_CLASS);  // another namespace's
  ASSERT_EQ(services->ExecQuery(wql, query, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr, &items),
            S_OK);
  std::vector<std::string> seen;
  for (;;) {
    IWbemClassObject* object = nullptr;
    ULONG count = 0;
    // Objects are fetched one at a time until Next returns none.
    items->Next(LONG(WBEM_INFINITE), 1, &object, &count);
    if (count == 0) break;
    VARIANT instance, length, name;
    VariantInit(&instance);
    VariantInit(&length);
    VariantInit(&name);
    ASSERT_EQ(object->Get(u"InstanceName", 0, &instance, nullptr, nullptr), S_OK);
    ASSERT_EQ(object->Get(u"UserFriendlyNameLength", 0, &length, nullptr, nullptr), S_OK);
    ASSERT_EQ(object->Get(u"UserFriendlyName", 0, &name, nullptr, nullptr), S_OK);
    EXPECT_EQ(length.vt, VT_I2);
    // UserFriendlyName is a fixed array of 64 VT_I4 elements (upper bound 63).
    // UserFriendlyNameLength tells how many of them hold the name.
    EXPECT_EQ(name.vt, VT_ARRAY | VT_I4);
    LONG upper = 0;
    SafeArrayGetUBound(name.parray, 1, &upper);
    EXPECT_EQ(upper, 63);
    std::string text;
    for (LONG i = 0; i < length.iVal; ++i) {
      LONG element = 0;
      SafeArrayGetElement(name.parray, &i, &element);
      text += char(element);
    }
    seen.push_back(Narrow(instance.bstrVal) + "=" + text);
    VariantClear(&instance);
    VariantClear(&length);
    VariantClear(&name);
    object->Release();
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"DISPLAY\\LMV0001\\5&1=Office", "DISPLAY\\ABC\\1=Studio"}));
  items->Release();
  services->Release();
  locator->Release();
  for (BSTR text : {space, wql, other, query, bad, video}) SysFreeString(text);
  // Clears the answer so later tests fall back to the monitors' own data.
  platform::ClearAnswers();
  CoUninitialize();
}

TEST(OlePicture, LoadsFromAStreamOverAGlobalBlockAndRendersUpright) {
  // A 2 x 2 BMP: red, green on top; blue, white below.
  const unsigned char rgb[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
  std::vector<unsigned char> file;
  stbi_write_bmp_to_func(
      [](void* context, void* data, int size) {
        auto* out = static_cast<std::vector<unsigned char>*>(context);
        out->insert(out->end(), static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
      },
      &file, 2, 2, 3, rgb);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, file.size());
  std::memcpy(GlobalLock(block), file.data(), file.size());
  GlobalUnlock(block);
  IStream* stream = nullptr;
  // With TRUE, the stream owns the block and frees it on release, so the block is not freed here.
  ASSERT_EQ(CreateStreamOnHGlobal(block, TRUE, &stream), S_OK);
  IPicture* picture = nullptr;
  ASSERT_EQ(OleLoadPicture(stream, LONG(file.size()), FALSE, IID_IPicture, reinterpret_cast<void**>(&picture)), S_OK);
  stream->Release();  // frees the block
  OLE_XSIZE_HIMETRIC width = 0;
  OLE_YSIZE_HIMETRIC height = 0;
  picture->get_Width(&width);
  picture->get_Height(&height);
  // The 2-pixel width converted to HIMETRIC: 2 * 2540 / 96 = 52.9, rounded to 53.
  EXPECT_EQ(width, 53);  // 2 x 2540 / 96, rounded
  EXPECT_EQ(height, 53);

  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.lpszClassName = "OlePictureTarget";
  windowClass.hbrBackground = HBRUSH(intptr_t(COLOR_WINDOW + 1));
  RegisterClassA(&windowClass);
  HWND window = CreateWindowExA(0, "OlePictureTarget", "", WS_POPUP, 0, 0, 4, 4, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  ASSERT_NE(dc, nullptr);
  EXPECT_FALSE(paint.fErase);  // erased with the class brush
  // The source starts at y = height with height -height, and that call is what must draw the
  // picture upright into the 2 x 2 top-left corner of the 4 x 4 window.
  ASSERT_EQ(picture->Render(dc, 0, 0, 2, 2, 0, height, width, -height, nullptr), S_OK);
  RECT corner = {2, 2, 4, 4};
  EXPECT_EQ(FillRect(dc, &corner, CreateSolidBrush(RGB(1, 2, 3))), 1);
  EndPaint(window, &paint);
  std::vector<DWORD> pixels;
  LONG surfaceWidth = 0, surfaceHeight = 0;
  // Pixels are read row by row, 4 per row: indices 0 and 1 are the top row, 4 and 5 the second
  // row, 3 is the top-right background pixel, and 15 is the bottom-right pixel inside the filled
  // corner.
  ASSERT_TRUE(platform::ReadWindowSurface(window, &pixels, &surfaceWidth, &surfaceHeight));
  ASSERT_EQ(surfaceWidth, 4);
  EXPECT_EQ(pixels[0], 0xFF0000u);
  EXPECT_EQ(pixels[1], 0x00FF00u);
  EXPECT_EQ(pixels[4], 0x0000FFu);
  EXPECT_EQ(pixels[5], 0xFFFFFFu);
  EXPECT_EQ(pixels[3], 0xFFFFFFu);   // the background brush
  EXPECT_EQ(pixels[15], 0x010203u);  // the solid brush
  EXPECT_EQ(picture->Render(nullptr, 0, 0, 2, 2, 0, height, width, -height, nullptr), E_INVALIDARG);
  picture->Release();
  DestroyWindow(window);

  // Bytes that are no picture.
  HGLOBAL junk = GlobalAlloc(GMEM_MOVEABLE, 16);
  std::memset(GlobalLock(junk), 'x', 16);
  GlobalUnlock(junk);
  ASSERT_EQ(CreateStreamOnHGlobal(junk, TRUE, &stream), S_OK);
  EXPECT_EQ(OleLoadPicture(stream, 16, FALSE, IID_IPicture, reinterpret_cast<void**>(&picture)), CTL_E_INVALIDPICTURE);
  // On failure the output pointer is set to null.
  EXPECT_EQ(picture, nullptr);
  stream->Release();
}

TEST(OlePicture, AHeaderDeclaringMoreThanItsBytesHoldIsRefusedBeforeDecoding) {
  // A 24-bit BMP header declaring 2000 x 2000 pixels, followed by no pixel bytes: the decoder would
  // make up 12 MB of picture from nothing.
  std::vector<unsigned char> file(54, 0);
  // Writes value little-endian at byte offset at.
  auto put32 = [&](size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) file[at + size_t(i)] = static_cast<unsigned char>(value >> (8 * i));
  };
  file[0] = 'B';
  file[1] = 'M';
  put32(2, 54);
  put32(10, 54);   // pixels start right after the headers
  put32(14, 40);   // BITMAPINFOHEADER
  // 2000 x 2000 at 3 bytes a pixel needs 12,000,000 bytes of pixels, while the whole stream is 54
  // bytes.
  put32(18, 2000);
  put32(22, 2000);
  file[26] = 1;    // planes
  file[28] = 24;   // bits a pixel
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, file.size());
  std::memcpy(GlobalLock(block), file.data(), file.size());
  GlobalUnlock(block);
  IStream* stream = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(block, TRUE, &stream), S_OK);
  IPicture* picture = nullptr;
  EXPECT_EQ(OleLoadPicture(stream, LONG(file.size()), FALSE, IID_IPicture, reinterpret_cast<void**>(&picture)),
            CTL_E_INVALIDPICTURE);
  EXPECT_EQ(picture, nullptr);
  if (picture) picture->Release();
  stream->Release();
}

TEST(Wmi, WithoutTheAnswerMonitorIdsComeFromTheMonitorsEdid) {
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  platform::ClearAnswers();
  // Three monitors, the middle one without EDID (as Xvfb's): two objects, keyed as their DeviceIDs.
  std::vector<platform::RawMonitor> raw(3);
  // Three 800 x 600 monitors side by side, at x = 0, 800 and 1600.
  for (int i = 0; i < 3; ++i) raw[size_t(i)].rect = {i * 800, 0, i * 800 + 800, 600};
  const unsigned char head[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x10, 0xAC, 0x40, 0xA0};  // DEL A040
  raw[0].edid.assign(128, 0);
  std::copy(head, head + 12, raw[0].edid.begin());
  const char name[] = "\0\0\0\xFC\0DELL U2412M\n ";
  // The name block is copied at offset 54 of the EDID. Its newline ends the name, so the expected
  // result is "DELL U2412M".
  std::copy(name, name + 18, raw[0].edid.begin() + 54);
  raw[2].edid = raw[0].edid;
  // Offset 59 is the first name character (54 + 5). A newline there ends the name before it
  // starts.
  raw[2].edid[59] = 0x0A;  // no name: the object has an empty one
  platform::SetTestRawMonitors(raw);

  IWbemLocator* locator = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                             reinterpret_cast<void**>(&locator)),
            S_OK);
  IWbemServices* services = nullptr;
  BSTR space = SysAllocString(u"ROOT\\WMI");
  ASSERT_EQ(locator->ConnectServer(space, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services), S_OK);
  BSTR wql = SysAllocString(u"WQL");
  BSTR query = SysAllocString(u"SELECT * FROM WmiMonitorID");
  IEnumWbemClassObject* items = nullptr;
  ASSERT_EQ(services->ExecQuery(wql, query, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr, &items),
            S_OK);
  std::vector<std::string> seen;
  // object is reset before each Next, so no pointer left from the previous pass is reused.
  for (IWbemClassObject* object = nullptr;; object = nullptr) {
    ULONG count = 0;
    items->Next(LONG(WBEM_INFINITE), 1, &object, &count);
    if (count == 0) break;
    VARIANT instance, length, text;
    VariantInit(&instance);
    VariantInit(&length);
    VariantInit(&text);
    object->Get(u"InstanceName", 0, &instance, nullptr, nullptr);
    object->Get(u"UserFriendlyNameLength", 0, &length, nullptr, nullptr);
    object->Get(u"UserFriendlyName", 0, &text, nullptr, nullptr);
    std::string friendly;
    for (LONG i = 0; i < length.iVal; ++i) {
      LONG element = 0;
      SafeArrayGetElement(text.parray, &i, &element);
      friendly += char(element);
    }
    const std::string id = Narrow(instance.bstrVal);
    // The id is cut at the first backslash after "DISPLAY\" (8 characters), dropping the
    // per-instance part. For example, DISPLAY\DELA040\<rest> becomes DISPLAY\DELA040.
    seen.push_back(id.substr(0, id.find('\\', 8)) + "=" + friendly);
    for (VARIANT* v : {&instance, &length, &text}) VariantClear(v);
    object->Release();
  }
  // Only the two monitors with EDID give objects, in monitor order. The third has an empty name.
  EXPECT_EQ(seen, (std::vector<std::string>{"DISPLAY\\DELA040=DELL U2412M", "DISPLAY\\DELA040="}));
  DISPLAY_DEVICEA device = {};
  device.cb = sizeof device;
  // The same EDID data also gives the DeviceID of the first display's monitor, checked up to and
  // including the backslash after DELA040.
  ASSERT_TRUE(EnumDisplayDevicesA("\\\\.\\DISPLAY1", 0, &device, 0));
  EXPECT_EQ(std::string(device.DeviceID).substr(0, 16), "MONITOR\\DELA040\\");
  items->Release();
  services->Release();
  locator->Release();
  for (BSTR b : {space, wql, query}) SysFreeString(b);
  platform::SetTestMonitors(nullptr);
  CoUninitialize();
}
