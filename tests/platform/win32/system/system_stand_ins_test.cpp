// The stand-ins of system modules reached by name: WMI's video controllers, DirectDraw's devices and
// video memory, the Desktop Window Manager, and the arrow cursor's bitmaps through GDI.
#include <gtest/gtest.h>

#include <windows.h>
#include <ddraw.h>
#include <dwmapi.h>
#include <wbemidl.h>
#include <lumivale/user_testhooks.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win32/system/answers.h"

namespace {

// Static initialisation runs this setenv before any test body. Because the overwrite flag is 0, a
// backend already named in the environment is kept.
const bool kHeadless = setenv("LUMIVALE_WINDOW_BACKEND", "headless", 0) == 0;

// A procedure from the module table as its own type (through void(*)(), which any cast may pass).
template <typename F>
F ProcAs(FARPROC proc) {
  // FARPROC is a generic procedure pointer. Converting it to F is only meaningful when F matches
  // the real signature of the exported procedure, because every call below goes through F.
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(proc));
}

// Holds the two properties read from each Win32_VideoController object. adapterRam keeps the
// signed VT_I4 value as delivered, so 2 GiB and above reads back negative.
struct WmiController {
  std::string pnpDeviceId;
  LONG adapterRam;
};

// Truncates each UTF-16 unit to char, so only ASCII text survives unchanged. The loop is bounded
// by SysStringLen rather than a terminator, so a null BSTR yields an empty string.
std::string Narrow(BSTR text) {
  std::string out;
  for (UINT i = 0; i < SysStringLen(text); ++i) out.push_back(char(text[i]));
  return out;
}

// The query as the player makes it: the locator, the namespace, the proxy blanket through
// "ole32.dll", the controller enumeration (one batch of ten) and the two properties.
std::vector<WmiController> QueryControllers() {
  std::vector<WmiController> result;
  // CoInitialize must come before CoCreateInstance (the Wmi test gets CO_E_NOTINITIALIZED without
  // it). CoUninitialize at the end balances it.
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  IWbemLocator* locator = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                             reinterpret_cast<void**>(&locator)),
            S_OK);
  if (!locator) return result;
  IWbemServices* services = nullptr;
  // The local-machine prefix is included here. The Wmi test shows the namespace also matches as
  // "ROOT\\CIMV2" and that other namespaces are refused.
  BSTR resource = SysAllocString(u"\\\\.\\root\\cimv2");
  EXPECT_EQ(locator->ConnectServer(resource, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services), S_OK);
  SysFreeString(resource);
  HMODULE ole32 = LoadLibraryA("ole32.dll");
  // Looked up by name through the module table rather than linked, so the test fails here if
  // ole32.dll does not export it.
  auto setBlanket = ProcAs<CoSetProxyBlanketProc>(GetProcAddress(ole32, "CoSetProxyBlanket"));
  EXPECT_NE(setBlanket, nullptr);
  if (setBlanket && services) {
    EXPECT_EQ(setBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                         RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE),
              S_OK);
  }
  IEnumWbemClassObject* controllers = nullptr;
  BSTR className = SysAllocString(u"Win32_VideoController");
  if (services) {
    EXPECT_EQ(services->CreateInstanceEnum(className, 0, nullptr, &controllers), S_OK);
  }
  SysFreeString(className);
  if (controllers) {
    // Reset is called first so that Next starts from the first controller.
    EXPECT_EQ(controllers->Reset(), S_OK);
    IWbemClassObject* objects[10] = {};
    ULONG count = 0;
    // Asks for up to ten objects within 5000 ms. The expected status depends on how many came
    // back: with two monitors count is 2, so WBEM_S_FALSE is expected; only a full batch of ten
    // gives WBEM_S_NO_ERROR.
    HRESULT hr = controllers->Next(5000, 10, objects, &count);
    EXPECT_EQ(hr, count == 10 ? WBEM_S_NO_ERROR : WBEM_S_FALSE);
    for (ULONG i = 0; i < count; ++i) {
      VARIANT id, ram;
      VariantInit(&id);
      VariantInit(&ram);
      CIMTYPE type = 0;
      EXPECT_EQ(objects[i]->Get(u"PNPDeviceID", 0, &id, nullptr, nullptr), S_OK);
      // The type reported by the class is CIM_UINT32, while the VARIANT carries VT_I4. The raw 32
      // bits therefore pass through a signed LONG.
      EXPECT_EQ(objects[i]->Get(u"AdapterRAM", 0, &ram, &type, nullptr), S_OK);
      EXPECT_EQ(id.vt, VT_BSTR);
      EXPECT_EQ(ram.vt, VT_I4);
      EXPECT_EQ(type, CIM_UINT32);
      // Objects are pushed in enumeration order, and the tests pair controller i with display
      // device i.
      result.push_back({Narrow(id.bstrVal), ram.lVal});
      VariantClear(&id);
      VariantClear(&ram);
      objects[i]->Release();
    }
    controllers->Release();
  }
  if (services) services->Release();
  locator->Release();
  CoUninitialize();
  return result;
}

// Creates an IDirectDraw7 through DirectDrawCreateEx, looked up by name, and returns the total
// local video memory. It returns 0 when the lookup or the creation fails; the free figure is
// discarded.
DWORD DirectDrawVideoMemory() {
  auto create = ProcAs<DirectDrawCreateExProc>(GetProcAddress(LoadLibraryA("DDRAW.DLL"), "DirectDrawCreateEx"));
  EXPECT_NE(create, nullptr);
  if (!create) return 0;
  IDirectDraw7* draw = nullptr;
  // A null GUID selects the active display driver.
  EXPECT_EQ(create(nullptr, reinterpret_cast<LPVOID*>(&draw), IID_IDirectDraw7, nullptr), DD_OK);
  if (!draw) return 0;
  DDSCAPS2 caps = {};
  // Only dwCaps is set, asking for the local video memory figure.
  caps.dwCaps = DDSCAPS_LOCALVIDMEM;
  DWORD total = 0, free = 0;
  EXPECT_EQ(draw->GetAvailableVidMem(&caps, &total, &free), DD_OK);
  draw->Release();
  return total;
}

}  // namespace

// One answer, "video.memory_mib", must drive both DirectDraw's total and every WMI controller's
// AdapterRAM.
TEST(VideoMemory, OneFigureFeedsWmiAndDirectDraw) {
  ASSERT_TRUE(platform::SetTestMonitors("1920x1080;1280x1024"));
  // The default is 512 MiB = 512 << 20 = 536870912. For "2048": 2048 × 2^20 = 2^31 = 0x80000000.
  // For "8192": 2^33 does not fit in 32 bits and is expected to clamp to 0xFFFFFFFF.
  struct Case {
    const char* mib;
    DWORD expected;
  } const cases[] = {{nullptr, 512u << 20}, {"2048", 0x80000000u}, {"8192", 0xFFFFFFFFu}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mib ? c.mib : "default");
    // Answers persist across iterations until ClearAnswers, so the default case has to come first.
    if (c.mib) platform::SetAnswer("video.memory_mib", c.mib);
    EXPECT_EQ(DirectDrawVideoMemory(), c.expected);
    std::vector<WmiController> controllers = QueryControllers();
    ASSERT_EQ(controllers.size(), 2u);  // one per display device
    for (int i = 0; i < 2; ++i) {
      DISPLAY_DEVICEA device = {};
      device.cb = sizeof device;
      ASSERT_TRUE(EnumDisplayDevicesA(nullptr, DWORD(i), &device, 0));
      // PNPDeviceID only has to contain the display device's DeviceID, not equal it.
      EXPECT_NE(controllers[size_t(i)].pnpDeviceId.find(device.DeviceID), std::string::npos);
      // The cast back to DWORD compares the bits. Case "2048" reads as a negative LONG but matches
      // 0x80000000.
      EXPECT_EQ(DWORD(controllers[size_t(i)].adapterRam), c.expected);
    }
  }
  // The answer and the two monitors are reset so that later tests see the defaults again.
  platform::ClearAnswers();
  platform::SetTestMonitors(nullptr);
}

TEST(VideoMemory, AControllerListOfATestIsReadAsWmiGivesIt) {
  // Entries are separated by ';' and take the form id|ram, with ram in decimal or hex. The third
  // entry has no size and gets the 512 MiB default. "lots" is not a number, so that entry is
  // dropped.
  platform::SetAnswer("wmi.video_controllers",
                      "PCI\\VEN_1002&DEV_67DF\\4&1|2147483648; PCI\\VEN_10DE&DEV_1C82\\4&2|0xFFFFFFFF;"
                      "PCI\\VEN_8086&DEV_3E92\\3&7;PCI\\BAD|lots");
  std::vector<WmiController> controllers = QueryControllers();
  ASSERT_EQ(controllers.size(), 3u);  // the malformed entry is left out
  EXPECT_EQ(controllers[0].pnpDeviceId, "PCI\\VEN_1002&DEV_67DF\\4&1");
  // 2147483648 = 0x80000000, which reads as LONG -2147483648: negative, but distinct from the -1
  // that 0xFFFFFFFF produces.
  EXPECT_LT(controllers[0].adapterRam, 0);  // 2 GiB reads back negative ...
  EXPECT_NE(controllers[0].adapterRam, -1);  // ... but is no "unknown"
  EXPECT_EQ(controllers[1].adapterRam, -1);  // all bits set
  EXPECT_EQ(controllers[2].adapterRam, 512 << 20);

  // An empty list answer gives no controllers at all, rather than the per-monitor default.
  platform::SetAnswer("wmi.video_controllers", "");
  EXPECT_TRUE(QueryControllers().empty());
  platform::ClearAnswers();
}

TEST(Wmi, RefusesWhatItDoesNotServe) {
  IWbemLocator* locator = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                             reinterpret_cast<void**>(&locator)),
            CO_E_NOTINITIALIZED);
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  // A second CoInitialize on the same thread returns S_FALSE. The CoUninitialize that follows
  // balances only that call, so COM stays initialised for the rest of the test.
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  CoUninitialize();
  // An interface ID passed as a class ID names no registered class.
  EXPECT_EQ(CoCreateInstance(IID_IWbemServices, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                             reinterpret_cast<void**>(&locator)),
            REGDB_E_CLASSNOTREG);
  ASSERT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                             reinterpret_cast<void**>(&locator)),
            S_OK);
  IWbemServices* services = nullptr;
  BSTR other = SysAllocString(u"root\\default");
  EXPECT_EQ(locator->ConnectServer(other, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services),
            WBEM_E_INVALID_NAMESPACE);
  SysFreeString(other);
  // Upper case and no local-machine prefix are still accepted as the same namespace.
  BSTR cimv2 = SysAllocString(u"ROOT\\CIMV2");
  ASSERT_EQ(locator->ConnectServer(cimv2, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services), S_OK);
  SysFreeString(cimv2);
  IEnumWbemClassObject* items = nullptr;
  BSTR process = SysAllocString(u"Win32_Process");
  EXPECT_EQ(services->CreateInstanceEnum(process, 0, nullptr, &items), WBEM_E_INVALID_CLASS);
  SysFreeString(process);
  // The class name matches regardless of case, while Win32_Process above is refused.
  BSTR video = SysAllocString(u"win32_videocontroller");
  ASSERT_EQ(services->CreateInstanceEnum(video, 0, nullptr, &items), S_OK);
  SysFreeString(video);
  IWbemClassObject* object = nullptr;
  ULONG count = 0;
  ASSERT_EQ(items->Next(WBEM_INFINITE, 1, &object, &count), WBEM_S_NO_ERROR);
  VARIANT value;
  VariantInit(&value);
  // An unknown property fails with WBEM_E_NOT_FOUND and leaves the VARIANT at VT_EMPTY.
  EXPECT_EQ(object->Get(u"NoSuchProperty", 0, &value, nullptr, nullptr), WBEM_E_NOT_FOUND);
  EXPECT_EQ(value.vt, VT_EMPTY);
  object->Release();

  // "wmi.fail" set to "next" makes the next Next call fail with WBEM_E_FAILED and a count of 0.
  platform::SetAnswer("wmi.fail", "next");  // a failing step, for the callers' fall-backs
  EXPECT_EQ(items->Next(5000, 10, &object, &count), WBEM_E_FAILED);
  EXPECT_EQ(count, 0u);
  platform::ClearAnswers();
  items->Release();
  services->Release();
  locator->Release();
  CoUninitialize();
}

namespace {

struct Enumerated {
  bool hasGuid;
  std::string description, name;
  HMONITOR monitor;
};

// Each record is copied into std::string so that it outlives the callback. hasGuid is false for
// the primary driver, which the enumeration reports with a null GUID. Returning DDENUMRET_OK
// continues the enumeration.
BOOL WINAPI CollectDevice(GUID* guid, LPSTR description, LPSTR name, LPVOID context, HMONITOR monitor) {
  static_cast<std::vector<Enumerated>*>(context)->push_back({guid != nullptr, description, name, monitor});
  return DDENUMRET_OK;
}

}  // namespace

// Four monitors: two attached, one detached and one mirror. Which of them are listed depends on
// the flags passed.
TEST(DirectDraw, EnumeratesThePrimaryDriverAndOneDevicePerMonitor) {
  ASSERT_TRUE(platform::SetTestMonitors("1920x1080;1280x1024;800x600:detached;1024x768:mirror"));
  auto enumerate = ProcAs<DirectDrawEnumerateExAProc>(
      GetProcAddress(LoadLibraryA("ddraw.dll"), "DirectDrawEnumerateExA"));
  ASSERT_NE(enumerate, nullptr);
  std::vector<Enumerated> devices;
  // The attached flag gives the primary driver plus DISPLAY1 and DISPLAY2, which makes three
  // entries; the mirror monitor is not listed.
  ASSERT_EQ(enumerate(CollectDevice, &devices, DDENUM_ATTACHEDSECONDARYDEVICES), DD_OK);
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_FALSE(devices[0].hasGuid);
  EXPECT_EQ(devices[0].monitor, nullptr);
  // The second monitor sits right of the 1920-wide first one: 1920 + 1280 = 3200 wide edge and
  // 1024 high.
  const RECT second = {1920, 0, 3200, 1024};
  EXPECT_TRUE(devices[1].hasGuid);
  EXPECT_EQ(devices[1].name, "\\\\.\\DISPLAY1");
  EXPECT_EQ(devices[2].name, "\\\\.\\DISPLAY2");
  EXPECT_EQ(devices[2].monitor, MonitorFromRect(&second, MONITOR_DEFAULTTONULL));
  EXPECT_NE(devices[2].monitor, nullptr);

  devices.clear();
  // With flags 0, only the primary driver entry is given.
  ASSERT_EQ(enumerate(CollectDevice, &devices, 0), DD_OK);
  EXPECT_EQ(devices.size(), 1u);  // the primary driver alone
  devices.clear();
  // The detached flag gives the primary driver plus DISPLAY3, which has no monitor handle.
  ASSERT_EQ(enumerate(CollectDevice, &devices, DDENUM_DETACHEDSECONDARYDEVICES), DD_OK);
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[1].name, "\\\\.\\DISPLAY3");
  EXPECT_EQ(devices[1].monitor, nullptr);
  platform::SetTestMonitors(nullptr);
}

TEST(ModuleTable, DesktopWindowManagerAndOle32AreThere) {
  HMODULE dwm = LoadLibraryA("dwmapi.dll");
  ASSERT_NE(dwm, nullptr);
  auto isEnabled = ProcAs<HRESULT(WINAPI*)(BOOL*)>(GetProcAddress(dwm, "DwmIsCompositionEnabled"));
  ASSERT_NE(isEnabled, nullptr);
  // Starting at 2, which is neither TRUE nor FALSE, proves the call wrote the value.
  BOOL enabled = 2;
  EXPECT_EQ(isEnabled(&enabled), S_OK);
  EXPECT_EQ(enabled, TRUE);  // the headless desktop composes
  // Looked up by ordinal, not name. Calling it with FALSE turns off what DwmIsCompositionEnabled
  // reports.
  auto switchComposition = ProcAs<HRESULT(WINAPI*)(BOOL)>(GetProcAddress(dwm, MAKEINTRESOURCEA(102)));
  ASSERT_NE(switchComposition, nullptr);
  EXPECT_EQ(switchComposition(FALSE), S_OK);
  EXPECT_EQ(isEnabled(&enabled), S_OK);
  EXPECT_EQ(enabled, FALSE);
  // Composition is switched back on so later tests start composed.
  EXPECT_EQ(switchComposition(TRUE), S_OK);
  // A full path in upper case reaches the same ole32 module that exports CoSetProxyBlanket.
  EXPECT_NE(GetProcAddress(LoadLibraryA("C:\\Windows\\System32\\OLE32.DLL"), "CoSetProxyBlanket"), nullptr);
}

TEST(ArrowCursor, ReadsAsA32By32CursorThroughGdi) {
  HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
  ICONINFO info = {};
  ASSERT_TRUE(GetIconInfo(arrow, &info));
  EXPECT_FALSE(info.fIcon);
  EXPECT_EQ(info.xHotspot, 0u);
  EXPECT_EQ(info.yHotspot, 0u);
  // With no colour bitmap, the mask bitmap holds both halves: 32 × 64, with the top 32 rows the
  // AND mask and the bottom 32 the XOR image.
  EXPECT_EQ(info.hbmColor, nullptr);  // monochrome: AND mask over XOR image
  BITMAP bitmap = {};
  ASSERT_EQ(GetObjectA(info.hbmMask, sizeof bitmap, &bitmap), int(sizeof bitmap));
  EXPECT_EQ(bitmap.bmWidth, 32);
  EXPECT_EQ(bitmap.bmHeight, 64);
  EXPECT_EQ(bitmap.bmBitsPixel, 1);
  // imageHeight is 32, the height of each half.
  const LONG width = bitmap.bmWidth, height = bitmap.bmHeight, imageHeight = height / 2;

  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  ASSERT_NE(memory, nullptr);
  BITMAPINFO header = {};
  header.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  header.bmiHeader.biWidth = width;
  // A positive height asks for bottom-up rows, so top-down row y lands at buffer row height - 1 -
  // y.
  header.bmiHeader.biHeight = height;  // bottom-up
  header.bmiHeader.biPlanes = 1;
  // At 32 bits each monochrome pixel comes back as one DWORD: 0 for black, 0x00FFFFFF for white.
  header.bmiHeader.biBitCount = 32;
  header.bmiHeader.biCompression = BI_RGB;
  std::vector<DWORD> mask(size_t(width * height));
  ASSERT_EQ(GetDIBits(memory, info.hbmMask, 0, UINT(height), mask.data(), &header, DIB_RGB_COLORS), int(height));

  // The cursor surface as the device cursor is built from it: 0 transparent, else opaque colour.
  auto pixel = [&](LONG x, LONG y) {
    // The AND half is the top half of the bitmap, so y = 0 reads buffer row 63. A set AND bit
    // means transparent and gives 0.
    if (mask[size_t((height - 1 - y) * width + x)]) return DWORD(0);
    // The XOR half is the bottom half, so y = 0 reads buffer row 31. OR-ing in 0xFF000000 makes
    // black 0xFF000000 and white 0xFFFFFFFF.
    return mask[size_t((imageHeight - 1 - y) * width + x)] | 0xFF000000u;
  };
  EXPECT_EQ(pixel(0, 0), 0xFF000000u);   // the tip: black outline at the hot spot
  EXPECT_EQ(pixel(1, 2), 0xFFFFFFFFu);   // white inside
  EXPECT_EQ(pixel(11, 11), 0xFF000000u);
  EXPECT_EQ(pixel(12, 0), 0u);           // right of the arrow
  EXPECT_EQ(pixel(31, 31), 0u);
  int opaque = 0;
  for (LONG y = 0; y < imageHeight; ++y)
    for (LONG x = 0; x < width; ++x) opaque += pixel(x, y) != 0;
  // The arrow has to cover between 80 and 200 of the 1024 pixels in the 32 × 32 image.
  EXPECT_GT(opaque, 80);
  EXPECT_LT(opaque, 200);

  // The caller owns the bitmaps returned by GetIconInfo. After one delete, the handle fails a
  // second delete and every GetDIBits call.
  EXPECT_TRUE(DeleteObject(info.hbmMask));
  EXPECT_FALSE(DeleteObject(info.hbmMask));
  EXPECT_EQ(GetDIBits(memory, info.hbmMask, 0, UINT(height), mask.data(), &header, DIB_RGB_COLORS), 0);
  EXPECT_TRUE(DeleteDC(memory));
  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
  // For the application icon, GetIconInfo reports failure.
  EXPECT_FALSE(GetIconInfo(LoadIconA(nullptr, IDI_APPLICATION), &info));
}
