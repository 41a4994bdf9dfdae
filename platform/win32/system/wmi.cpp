// WMI stand-in: the video memory figure, the video controllers, and the locator, services,
// enumerator and class objects over them.
//
//   1. the figure and the lists                VideoMemoryBytes, VideoControllers, MonitorIds
//   2. objects                                 class object, enumerator, services, locator
//   3. creation                                CreateWbemLocator (for CoCreateInstance)
//
// Answers: "video.memory_mib" (the figure), "wmi.video_controllers" (the list), "wmi.monitor_ids"
// (the monitors' ids and names), "wmi.fail" = locator | connect | enum | next (that step fails, for the
// callers' fall-backs).
#include <windows.h>
#include <wbemidl.h>

#include "platform/win32/system/answers.h"
#include "platform/win32/system/com_stand_ins.h"
#include "platform/win32/user/monitors.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// ---- 1. the figure and the controller list ----

uint64_t VideoMemoryBytes() {
  // The answer is in MiB, 512 when absent; clamping to 0..2^30 keeps the shift by 20 within 64
  // bits, e.g. 512 gives 536870912 bytes.
  long long mib = AnswerNumber("video.memory_mib", 512);
  if (mib < 0) mib = 0;
  if (mib > (1ll << 30)) mib = 1ll << 30;  // 1 PiB: far beyond any adapter, and no overflow below
  return uint64_t(mib) << 20;
}

namespace {

// AdapterRAM is a 32-bit property, so 8192 MiB (8589934592 bytes) is reported as 0xFFFFFFFF.
uint32_t Clamp32(uint64_t bytes) { return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(bytes); }

// Only blanks and tabs are trimmed; a text of nothing else becomes empty.
std::string Trim(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return std::string();
  size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

bool ParseRam(const std::string& text, uint32_t* ram) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  // Base 0 accepts decimal, 0x hexadecimal and leading-zero octal; trailing characters, a minus
  // sign (which strtoull would wrap), overflow and values above 32 bits all reject the entry.
  unsigned long long value = std::strtoull(text.c_str(), &end, 0);
  if (errno || *end || text[0] == '-' || value > 0xFFFFFFFFull) return false;
  *ram = uint32_t(value);
  return true;
}

}  // namespace

std::vector<VideoController> VideoControllers() {
  std::vector<VideoController> list;
  const uint32_t figure = Clamp32(VideoMemoryBytes());
  // The answer, even an empty one, replaces the monitor-derived list entirely, so an empty answer
  // yields no controllers.
  if (HasAnswer("wmi.video_controllers")) {
    std::string spec = Answer("wmi.video_controllers", "");
    size_t start = 0;
    // Entries are "<PNPDeviceID>|<AdapterRAM>" separated by ';', the RAM part optional and
    // defaulting to the figure; e.g. "A|0x40000000; B" gives A with 1 GiB and B with the figure.
    // Using <= lets the piece after the last ';' be read; blank pieces are skipped.
    while (start <= spec.size()) {
      size_t end = spec.find(';', start);
      if (end == std::string::npos) end = spec.size();
      std::string entry = Trim(spec.substr(start, end - start));
      start = end + 1;
      if (entry.empty()) continue;
      VideoController controller;
      controller.adapterRam = figure;
      size_t bar = entry.find('|');
      controller.pnpDeviceId = Trim(entry.substr(0, bar));
      if (bar != std::string::npos && !ParseRam(Trim(entry.substr(bar + 1)), &controller.adapterRam)) {
        std::fprintf(stderr, "lumivale wmi: wmi.video_controllers: bad AdapterRAM in \"%s\"; entry skipped\n",
                     entry.c_str());
        continue;
      }
      // Names count accepted entries only, so when the second of three entries is skipped the
      // third becomes "Video Controller 2".
      controller.name = "Video Controller " + std::to_string(list.size() + 1);
      list.push_back(controller);
    }
    return list;
  }
  int index = 0;
  for (const DisplayMonitor& monitor : DisplayMonitors()) {
    VideoController controller;
    char instance[32];
    // One controller per display monitor; the suffix's last four hex digits step by 0x10 per
    // monitor (0008, 0018, 0028), keeping the device ids distinct.
    std::snprintf(instance, sizeof instance, "\\4&1A2B3C4D&0&%04X", unsigned(0x0008 + index * 0x10));
    controller.pnpDeviceId = monitor.deviceId + instance;
    controller.adapterRam = figure;
    controller.name = monitor.deviceString;
    list.push_back(controller);
    ++index;
  }
  return list;
}

namespace {

// "<InstanceName>|<UserFriendlyName>;...": a monitor entry per item; a name beyond 64 characters is cut,
// as the property holds no more. Without the answer, the monitors whose EDID the window back end read,
// named by it; none else (Xvfb's monitors have no EDID).
std::vector<std::pair<std::string, std::string>> MonitorIds() {
  std::vector<std::pair<std::string, std::string>> list;
  if (!HasAnswer("wmi.monitor_ids")) {
    int index = 0;
    for (const DisplayMonitor& monitor : DisplayMonitors()) {
      if (!monitor.hasEdid) continue;
      // The key of the monitor's DeviceID "MONITOR\<key>\...", so the two meet.
      const size_t start = monitor.monitorId.find('\\') + 1, end = monitor.monitorId.find('\\', start);
      char instance[64];
      // index counts only the monitors with EDID, so the suffixes and UIDs run 0, 1, 2 without
      // gaps.
      std::snprintf(instance, sizeof instance, "\\5&%X&0&UID%d_0", unsigned(0x1A2B3C + index), index);
      list.emplace_back("DISPLAY\\" + monitor.monitorId.substr(start, end - start) + instance, monitor.edidName);
      ++index;
    }
    return list;
  }
  const std::string spec = Answer("wmi.monitor_ids", "");
  size_t start = 0;
  while (start <= spec.size()) {
    size_t end = spec.find(';', start);
    if (end == std::string::npos) end = spec.size();
    std::string entry = Trim(spec.substr(start, end - start));
    start = end + 1;
    if (entry.empty()) continue;
    const size_t bar = entry.find('|');
    // An entry without '|' is reported and skipped rather than taken as an instance with no name.
    if (bar == std::string::npos) {
      std::fprintf(stderr, "lumivale wmi: wmi.monitor_ids: no \"|\" in \"%s\"; entry skipped\n", entry.c_str());
      continue;
    }
    list.emplace_back(Trim(entry.substr(0, bar)), Trim(entry.substr(bar + 1)).substr(0, 64));
  }
  return list;
}

}  // namespace

// ---- 2. objects ----

namespace {

// The whole answer must equal the step's name, so at most one step fails at a time.
bool FailsAt(const char* step) { return Answer("wmi.fail", "") == step; }

// ASCII letters folded; other UTF-16 units compared as they are.
bool EqualsNoCase(const WCHAR* wide, const char* ascii) {
  // The texts match only when both end together, so "Name" does not match "NameX"; "pnpdeviceid"
  // does match "PNPDeviceID".
  for (; *wide && *ascii; ++wide, ++ascii) {
    WCHAR a = *wide;
    char b = *ascii;
    if (a >= 'A' && a <= 'Z') a = WCHAR(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = char(b - 'A' + 'a');
    if (a != WCHAR(static_cast<unsigned char>(b))) return false;
  }
  return *wide == 0 && *ascii == 0;
}

// ASCII lower case of a UTF-16 text; false when it holds anything else.
bool LowerAscii(const WCHAR* wide, std::string* out) {
  out->clear();
  for (; *wide; ++wide) {
    // Any unit from 0x80 up makes the whole text unusable, and callers then answer with an invalid
    // class, query or namespace.
    if (*wide >= 0x80) return false;
    char c = char(*wide);
    out->push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
  }
  return true;
}

BSTR ToBstr(const std::string& text) {
  // The first call only measures; an empty text measures 0 and yields a zero-length BSTR, so null
  // comes back only when allocation fails, which callers turn into E_OUTOFMEMORY.
  int length = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
  BSTR result = SysAllocStringLen(nullptr, UINT(length));
  if (result && length > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), result, length);
  return result;
}

// An instance whose properties are made when asked for: Get's argument checks and hand-over in
// one place, the properties themselves in Read.
class PropertyObject : public ComObject<IWbemClassObject> {
 public:
  PropertyObject() : ComObject(IID_IWbemClassObject) {}

  HRESULT STDMETHODCALLTYPE Get(LPCWSTR name, LONG flags, VARIANT* value, CIMTYPE* type, LONG* flavor) override {
    // Read fills a local VARIANT, so on any failure the caller's out-parameters stay untouched;
    // type and flavor are optional.
    if (!name || flags != 0) return WBEM_E_INVALID_PARAMETER;
    CIMTYPE cimType = 0;
    VARIANT result;
    VariantInit(&result);
    const HRESULT hr = Read(name, &result, &cimType);
    if (hr != WBEM_S_NO_ERROR) return hr;
    if (type) *type = cimType;
    if (flavor) *flavor = 0;
    // The caller takes ownership of the VARIANT's BSTR or SAFEARRAY; when it asked for no value,
    // the one made is cleared here so nothing is left allocated.
    if (value)
      *value = result;
    else
      VariantClear(&result);
    return WBEM_S_NO_ERROR;
  }

 protected:
  // WBEM_S_NO_ERROR with the value and its type, WBEM_E_NOT_FOUND or E_OUTOFMEMORY.
  virtual HRESULT Read(LPCWSTR name, VARIANT* result, CIMTYPE* cimType) = 0;
};

class VideoControllerObject final : public PropertyObject {
 public:
  VideoControllerObject(const VideoController& controller, int index) : controller_(controller), index_(index) {}

 protected:
  HRESULT Read(LPCWSTR name, VARIANT* result, CIMTYPE* cimType) override {
    // DeviceID is made from the position in the enumeration, the first controller being
    // "VideoController1".
    if (EqualsNoCase(name, "PNPDeviceID") || EqualsNoCase(name, "Name") || EqualsNoCase(name, "DeviceID")) {
      std::string text = EqualsNoCase(name, "PNPDeviceID") ? controller_.pnpDeviceId
                         : EqualsNoCase(name, "Name")      ? controller_.name
                                                           : "VideoController" + std::to_string(index_ + 1);
      *cimType = CIM_STRING;
      result->vt = VT_BSTR;
      result->bstrVal = ToBstr(text);
      if (!result->bstrVal) return E_OUTOFMEMORY;
    } else if (EqualsNoCase(name, "AdapterRAM")) {
      // Automation has no unsigned 32-bit type in common use: a CIM uint32 travels as VT_I4.
      *cimType = CIM_UINT32;
      result->vt = VT_I4;
      // Values from 2^31 up read back negative, e.g. the clamped 0xFFFFFFFF arrives as lVal -1;
      // the bits are still those of the uint32.
      result->lVal = LONG(controller_.adapterRam);
    } else {
      return WBEM_E_NOT_FOUND;
    }
    return WBEM_S_NO_ERROR;
  }

 private:
  VideoController controller_;
  int index_;
};

class MonitorIdObject final : public PropertyObject {
 public:
  MonitorIdObject(std::string instance, std::string name) : instance_(std::move(instance)), name_(std::move(name)) {}

 protected:
  HRESULT Read(LPCWSTR name, VARIANT* result, CIMTYPE* cimType) override {
    if (EqualsNoCase(name, "InstanceName")) {
      *cimType = CIM_STRING;
      result->vt = VT_BSTR;
      result->bstrVal = ToBstr(instance_);
      if (!result->bstrVal) return E_OUTOFMEMORY;
    } else if (EqualsNoCase(name, "UserFriendlyNameLength")) {
      *cimType = CIM_UINT16;
      result->vt = VT_I2;
      // The length counts the bytes of the stored name, at most 64 for names taken from the
      // answer.
      result->iVal = SHORT(name_.size());
    } else if (EqualsNoCase(name, "UserFriendlyName")) {
      *cimType = CIM_UINT16 | 0x2000;  // CIM_FLAG_ARRAY
      result->vt = VT_ARRAY | VT_I4;
      // The array always has 64 elements, as the property does; each character goes in as its
      // unsigned byte value, so 'A' becomes 65.
      result->parray = SafeArrayCreateVector(VT_I4, 0, 64);
      if (!result->parray) return E_OUTOFMEMORY;
      for (LONG i = 0; i < LONG(name_.size()); ++i) {
        LONG element = LONG(static_cast<unsigned char>(name_[size_t(i)]));
        SafeArrayPutElement(result->parray, &i, &element);
      }
    } else {
      return WBEM_E_NOT_FOUND;
    }
    return WBEM_S_NO_ERROR;
  }

 private:
  std::string instance_;
  std::string name_;
};

// The instances of one class, made as they are fetched.
class ObjectEnum final : public ComObject<IEnumWbemClassObject> {
 public:
  using Factory = std::function<IWbemClassObject*(size_t index)>;
  // count_ is fixed when the enumerator is made; make_ builds each object only when Next reaches
  // its index.
  ObjectEnum(size_t count, Factory make) : ComObject(IID_IEnumWbemClassObject), count_(count), make_(std::move(make)) {}

  HRESULT STDMETHODCALLTYPE Reset() override {
    // Rewinding makes later Next calls build fresh objects for the same indexes again.
    next_ = 0;
    return WBEM_S_NO_ERROR;
  }

  HRESULT STDMETHODCALLTYPE Next(LONG timeout, ULONG count, IWbemClassObject** objects, ULONG* returned) override {
    // A negative timeout other than WBEM_INFINITE is rejected; otherwise the timeout plays no
    // part, as every object is ready at once.
    if (!objects || !returned || (timeout < 0 && timeout != LONG(WBEM_INFINITE))) return WBEM_E_INVALID_PARAMETER;
    *returned = 0;
    if (FailsAt("next")) return WBEM_E_FAILED;
    while (*returned < count && next_ < count_) {
      objects[*returned] = make_(next_);
      ++*returned;
      ++next_;
    }
    // With 3 instances, Next for 2 gives 2 and WBEM_S_NO_ERROR, the next call gives 1 and
    // WBEM_S_FALSE, and after that 0 and WBEM_S_FALSE.
    return *returned == count ? WBEM_S_NO_ERROR : WBEM_S_FALSE;
  }

 private:
  size_t count_;
  Factory make_;
  size_t next_ = 0;
};

// "select * from <class>" with any blanks between the words; false for anything else.
bool ParseSelectAll(const std::string& query, std::string* className) {
  // Callers pass the query already in lower case, so "SELECT * FROM Win32_VideoController"
  // matches; "*from" without a blank is one word and fails.
  std::vector<std::string> words;
  size_t at = 0;
  while (at < query.size()) {
    while (at < query.size() && (query[at] == ' ' || query[at] == '\t')) ++at;
    size_t end = at;
    while (end < query.size() && query[end] != ' ' && query[end] != '\t') ++end;
    if (end > at) words.push_back(query.substr(at, end - at));
    at = end;
  }
  if (words.size() != 4 || words[0] != "select" || words[1] != "*" || words[2] != "from") return false;
  *className = words[3];
  return true;
}

class Services final : public ComObject<IWbemServices> {
 public:
  // monitors_ is true for root\wmi, whose only class is WmiMonitorID; otherwise the only class is
  // Win32_VideoController.
  explicit Services(bool monitors) : ComObject(IID_IWbemServices), monitors_(monitors) {}

  HRESULT STDMETHODCALLTYPE CreateInstanceEnum(const BSTR filter, LONG, IWbemContext*,
                                               IEnumWbemClassObject** result) override {
    if (!result || !filter) return WBEM_E_INVALID_PARAMETER;
    *result = nullptr;
    std::string className;
    // The class name is folded to lower case before Enumerate compares it; flags and context are
    // ignored.
    if (!LowerAscii(filter, &className)) return WBEM_E_INVALID_CLASS;
    return Enumerate(className, result);
  }

  HRESULT STDMETHODCALLTYPE ExecQuery(const BSTR language, const BSTR query, LONG, IWbemContext*,
                                      IEnumWbemClassObject** result) override {
    if (!result || !language || !query) return WBEM_E_INVALID_PARAMETER;
    *result = nullptr;
    // Only WQL, in any case, is accepted, and within it only the plain select-all form
    // ParseSelectAll recognises.
    if (!EqualsNoCase(language, "WQL")) return WBEM_E_INVALID_QUERY_TYPE;
    std::string text, className;
    if (!LowerAscii(query, &text) || !ParseSelectAll(text, &className)) return WBEM_E_INVALID_QUERY;
    return Enumerate(className, result);
  }

 private:
  HRESULT Enumerate(const std::string& className, IEnumWbemClassObject** result) {
    // Any other class, including the other namespace's one, is WBEM_E_INVALID_CLASS.
    if (className != (monitors_ ? "wmimonitorid" : "win32_videocontroller")) return WBEM_E_INVALID_CLASS;
    if (FailsAt("enum")) return WBEM_E_FAILED;
    if (monitors_) {
      // The list is read now and captured by value, so later changes to the answers do not reach
      // an enumerator already handed out.
      auto ids = MonitorIds();
      *result = new ObjectEnum(ids.size(), [ids](size_t i) -> IWbemClassObject* {
        return new MonitorIdObject(ids[i].first, ids[i].second);
      });
    } else {
      auto controllers = VideoControllers();
      *result = new ObjectEnum(controllers.size(), [controllers](size_t i) -> IWbemClassObject* {
        return new VideoControllerObject(controllers[i], int(i));
      });
    }
    return WBEM_S_NO_ERROR;
  }

  bool monitors_;
};

class Locator final : public ComObject<IWbemLocator> {
 public:
  Locator() : ComObject(IID_IWbemLocator) {}

  HRESULT STDMETHODCALLTYPE ConnectServer(const BSTR resource, const BSTR, const BSTR, const BSTR, LONG, const BSTR,
                                          IWbemContext*, IWbemServices** result) override {
    if (!result || !resource) return WBEM_E_INVALID_PARAMETER;
    *result = nullptr;
    std::string path;
    // Forward slashes become backslashes, so "//./ROOT/CIMV2" turns into "\\.\root\cimv2", names
    // the local server "." and leaves "root\cimv2".
    if (!LowerAscii(resource, &path)) return WBEM_E_INVALID_NAMESPACE;
    for (char& c : path)
      if (c == '/') c = '\\';
    if (path.compare(0, 2, "\\\\") == 0) {
      size_t end = path.find('\\', 2);
      std::string server = path.substr(2, end == std::string::npos ? std::string::npos : end - 2);
      // Any other server name fails, including a path starting with two backslashes and then the
      // namespace, whose first part is taken as the server.
      if (server != "." && server != "localhost") return WBEM_E_FAILED;  // no other machine to reach
      path = end == std::string::npos ? std::string() : path.substr(end + 1);
    }
    // User, password, locale, flags and authority are ignored; only these two namespaces connect.
    if (path != "root\\cimv2" && path != "root\\wmi") return WBEM_E_INVALID_NAMESPACE;
    if (FailsAt("connect")) return WBEM_E_FAILED;
    *result = new Services(path == "root\\wmi");
    return WBEM_S_NO_ERROR;
  }
};

}  // namespace

// ---- 3. creation ----

HRESULT CreateWbemLocator(REFIID riid, void** object) {
  *object = nullptr;
  // The locator step fails as an unregistered class would.
  if (FailsAt("locator")) return REGDB_E_CLASSNOTREG;
  Locator* locator = new Locator();
  // QueryInterface gives the caller its own reference and Release drops the one held here, so an
  // unsupported riid leaves no locator behind and its error is returned.
  HRESULT hr = locator->QueryInterface(riid, object);
  locator->Release();
  return hr;
}

}  // namespace platform
