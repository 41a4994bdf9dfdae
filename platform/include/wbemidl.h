// WMI: the locator, the services of one namespace, instance enumeration and property reads, as far
// as the system uses them. Namespace "root\cimv2" holds the class "Win32_VideoController", with the
// properties "PNPDeviceID" (VT_BSTR), "AdapterRAM" (VT_I4, the CIM uint32 as automation carries it),
// "Name" and "DeviceID"; the controller list is the machine's display devices unless a test sets one
// (docs/architecture.md, "wmi.video_controllers"). Namespace "root\WMI" holds "WmiMonitorID", with
// "InstanceName" (VT_BSTR, "DISPLAY\<key>\..."), "UserFriendlyNameLength" (VT_I2) and
// "UserFriendlyName" (VT_ARRAY | VT_I4, one character a element, zero-padded to 64); its list comes
// from the answer "wmi.monitor_ids" and is otherwise empty.
//
// Create the locator with CoCreateInstance(CLSID_WbemLocator, 0, CLSCTX_INPROC_SERVER,
// IID_IWbemLocator, ...) after CoInitialize (<win32/com.h>).
#pragma once

#include <windows.h>

typedef LONG CIMTYPE;
enum tag_CIMTYPE_ENUMERATION {
  CIM_ILLEGAL = 0xFFF,
  CIM_EMPTY = 0,
  CIM_SINT16 = 2,
  CIM_SINT32 = 3,
  CIM_REAL32 = 4,
  CIM_REAL64 = 5,
  CIM_STRING = 8,
  CIM_BOOLEAN = 11,
  CIM_OBJECT = 13,
  CIM_SINT8 = 16,
  CIM_UINT8 = 17,
  CIM_UINT16 = 18,
  CIM_UINT32 = 19,
  CIM_SINT64 = 20,
  CIM_UINT64 = 21,
  CIM_DATETIME = 101,
};

#define WBEM_FLAG_RETURN_WBEM_COMPLETE 0x0
#define WBEM_FLAG_RETURN_IMMEDIATELY 0x10
#define WBEM_FLAG_FORWARD_ONLY 0x20
#define WBEM_FLAG_CONNECT_USE_MAX_WAIT 0x80
#define WBEM_NO_WAIT 0

inline constexpr GUID CLSID_WbemLocator = {0x4590f811, 0x1d3a, 0x11d0, {0x89, 0x1f, 0x00, 0xaa, 0x00, 0x4b, 0x2e, 0x24}};
inline constexpr GUID IID_IWbemLocator = {0xdc12a687, 0x737f, 0x11cf, {0x88, 0x4d, 0x00, 0xaa, 0x00, 0x4b, 0x2e, 0x24}};
inline constexpr GUID IID_IWbemServices = {0x9556dc99, 0x828c, 0x11cf, {0xa3, 0x7e, 0x00, 0xaa, 0x00, 0x32, 0x40, 0xc7}};
inline constexpr GUID IID_IEnumWbemClassObject = {0x027947e1, 0xd731, 0x11ce, {0xa3, 0x57, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};
inline constexpr GUID IID_IWbemClassObject = {0xdc12a681, 0x737f, 0x11cf, {0x88, 0x4d, 0x00, 0xaa, 0x00, 0x4b, 0x2e, 0x24}};

struct IWbemContext;

struct IWbemClassObject : public IUnknown {
  // The property named `wszName` (any letter case) into *pVal (VariantInit'ed by the caller; clear
  // it with VariantClear); *pType its CIM type and *plFlavor 0 when asked. WBEM_E_NOT_FOUND for an
  // unknown name.
  virtual HRESULT STDMETHODCALLTYPE Get(LPCWSTR wszName, LONG lFlags, VARIANT* pVal, CIMTYPE* pType,
                                        LONG* plFlavor) = 0;

 protected:
  ~IWbemClassObject() = default;
};

struct IEnumWbemClassObject : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  // Up to uCount objects from the current position: WBEM_S_NO_ERROR when all uCount came,
  // WBEM_S_FALSE when fewer did. The caller releases each object.
  virtual HRESULT STDMETHODCALLTYPE Next(LONG lTimeout, ULONG uCount, IWbemClassObject** apObjects,
                                         ULONG* puReturned) = 0;

 protected:
  ~IEnumWbemClassObject() = default;
};

struct IWbemServices : public IUnknown {
  // WBEM_E_INVALID_CLASS for a class the namespace does not hold.
  virtual HRESULT STDMETHODCALLTYPE CreateInstanceEnum(const BSTR strFilter, LONG lFlags, IWbemContext* pCtx,
                                                       IEnumWbemClassObject** ppEnum) = 0;
  // strQueryLanguage "WQL" (else WBEM_E_INVALID_QUERY_TYPE) and strQuery "SELECT * FROM <class>" (any
  // letter case; else WBEM_E_INVALID_QUERY): the instances of that class.
  virtual HRESULT STDMETHODCALLTYPE ExecQuery(const BSTR strQueryLanguage, const BSTR strQuery, LONG lFlags,
                                              IWbemContext* pCtx, IEnumWbemClassObject** ppEnum) = 0;

 protected:
  ~IWbemServices() = default;
};

struct IWbemLocator : public IUnknown {
  // strNetworkResource: "root\cimv2", optionally after "\\.\" or "\\localhost\" (any letter case);
  // another namespace gives WBEM_E_INVALID_NAMESPACE, another machine WBEM_E_FAILED.
  virtual HRESULT STDMETHODCALLTYPE ConnectServer(const BSTR strNetworkResource, const BSTR strUser,
                                                  const BSTR strPassword, const BSTR strLocale, LONG lSecurityFlags,
                                                  const BSTR strAuthority, IWbemContext* pCtx,
                                                  IWbemServices** ppNamespace) = 0;

 protected:
  ~IWbemLocator() = default;
};
