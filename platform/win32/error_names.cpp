// Symbolic names of result codes for the log (DXGetErrorStringA).
//
// One table of {code, name}, written in any order and sorted at compile time (so a code added
// anywhere keeps the lookup right, and nothing runs at start-up), then searched by halving.
// Where two names share a value, the one listed first wins: HRESULT names come before Win32
// names of the same value (0 is "S_OK", 1 is "S_FALSE").
// Each Win32 code is listed twice: as itself and in its HRESULT_FROM_WIN32 form.
// The Direct3D and D3DX codes are written as numbers: their macros live in the Direct3D layer.
#include <windows.h>
#include <dxerr.h>

#include <cstddef>
#include <cstdint>

namespace {

struct ErrorName {
  uint32_t code;
  const char* name;
};

#define HR(name) {uint32_t(name), #name}
#define WIN32_CODE(name) {uint32_t(name), #name}, {uint32_t(HRESULT_FROM_WIN32(name)), #name}
#define NAMED(value, name) {uint32_t(value), name}

constexpr ErrorName kListed[] = {
    // ---- HRESULTs (first, so they win over Win32 codes of the same value) ----
    HR(S_OK),
    HR(S_FALSE),
    HR(E_UNEXPECTED),
    HR(E_NOTIMPL),
    HR(E_OUTOFMEMORY),
    HR(E_INVALIDARG),
    HR(E_NOINTERFACE),
    HR(E_POINTER),
    HR(E_HANDLE),
    HR(E_ABORT),
    HR(E_FAIL),
    HR(E_ACCESSDENIED),
    HR(E_PENDING),
    HR(CO_E_NOTINITIALIZED),
    HR(RPC_E_CHANGED_MODE),
    HR(REGDB_E_CLASSNOTREG),
    HR(WBEM_E_FAILED),
    HR(WBEM_E_NOT_FOUND),
    HR(WBEM_E_INVALID_PARAMETER),
    HR(WBEM_E_INVALID_NAMESPACE),
    HR(WBEM_E_INVALID_CLASS),

    // ---- Direct3D 9 ----
    NAMED(0x00000000, "D3D_OK"),
    NAMED(0x0876086F, "D3DOK_NOAUTOGEN"),
    NAMED(0x8876017C, "D3DERR_OUTOFVIDEOMEMORY"),
    NAMED(0x8876021C, "D3DERR_WASSTILLDRAWING"),
    NAMED(0x88760818, "D3DERR_WRONGTEXTUREFORMAT"),
    NAMED(0x88760819, "D3DERR_UNSUPPORTEDCOLOROPERATION"),
    NAMED(0x8876081A, "D3DERR_UNSUPPORTEDCOLORARG"),
    NAMED(0x8876081B, "D3DERR_UNSUPPORTEDALPHAOPERATION"),
    NAMED(0x8876081C, "D3DERR_UNSUPPORTEDALPHAARG"),
    NAMED(0x8876081D, "D3DERR_TOOMANYOPERATIONS"),
    NAMED(0x8876081E, "D3DERR_CONFLICTINGTEXTUREFILTER"),
    NAMED(0x8876081F, "D3DERR_UNSUPPORTEDFACTORVALUE"),
    NAMED(0x88760821, "D3DERR_CONFLICTINGRENDERSTATE"),
    NAMED(0x88760822, "D3DERR_UNSUPPORTEDTEXTUREFILTER"),
    NAMED(0x88760826, "D3DERR_CONFLICTINGTEXTUREPALETTE"),
    NAMED(0x88760827, "D3DERR_DRIVERINTERNALERROR"),
    NAMED(0x88760866, "D3DERR_NOTFOUND"),
    NAMED(0x88760867, "D3DERR_MOREDATA"),
    NAMED(0x88760868, "D3DERR_DEVICELOST"),
    NAMED(0x88760869, "D3DERR_DEVICENOTRESET"),
    NAMED(0x8876086A, "D3DERR_NOTAVAILABLE"),
    NAMED(0x8876086B, "D3DERR_INVALIDDEVICE"),
    NAMED(0x8876086C, "D3DERR_INVALIDCALL"),
    NAMED(0x8876086D, "D3DERR_DRIVERINVALIDCALL"),
    NAMED(0x88760870, "D3DERR_DEVICEREMOVED"),

    // ---- D3DX 9 ----
    NAMED(0x88760B54, "D3DXERR_CANNOTMODIFYINDEXBUFFER"),
    NAMED(0x88760B55, "D3DXERR_INVALIDMESH"),
    NAMED(0x88760B56, "D3DXERR_CANNOTATTRSORT"),
    NAMED(0x88760B57, "D3DXERR_SKINNINGNOTSUPPORTED"),
    NAMED(0x88760B58, "D3DXERR_TOOMANYINFLUENCES"),
    NAMED(0x88760B59, "D3DXERR_INVALIDDATA"),
    NAMED(0x88760B5A, "D3DXERR_LOADEDMESHASNODATA"),
    NAMED(0x88760B5B, "D3DXERR_DUPLICATENAMEDFRAGMENT"),
    NAMED(0x88760B5C, "D3DXERR_CANNOTREMOVELASTITEM"),

    // ---- Win32 ----
    WIN32_CODE(ERROR_SUCCESS),
    WIN32_CODE(ERROR_INVALID_FUNCTION),
    WIN32_CODE(ERROR_FILE_NOT_FOUND),
    WIN32_CODE(ERROR_PATH_NOT_FOUND),
    WIN32_CODE(ERROR_TOO_MANY_OPEN_FILES),
    WIN32_CODE(ERROR_ACCESS_DENIED),
    WIN32_CODE(ERROR_INVALID_HANDLE),
    WIN32_CODE(ERROR_NOT_ENOUGH_MEMORY),
    WIN32_CODE(ERROR_INVALID_DATA),
    WIN32_CODE(ERROR_OUTOFMEMORY),
    WIN32_CODE(ERROR_NOT_SAME_DEVICE),
    WIN32_CODE(ERROR_NO_MORE_FILES),
    WIN32_CODE(ERROR_NOT_READY),
    WIN32_CODE(ERROR_SHARING_VIOLATION),
    WIN32_CODE(ERROR_NOT_SUPPORTED),
    WIN32_CODE(ERROR_FILE_EXISTS),
    WIN32_CODE(ERROR_INVALID_PARAMETER),
    WIN32_CODE(ERROR_BROKEN_PIPE),
    WIN32_CODE(ERROR_INSUFFICIENT_BUFFER),
    WIN32_CODE(ERROR_INVALID_NAME),
    WIN32_CODE(ERROR_MOD_NOT_FOUND),
    WIN32_CODE(ERROR_PROC_NOT_FOUND),
    WIN32_CODE(ERROR_DIR_NOT_EMPTY),
    WIN32_CODE(ERROR_BAD_PATHNAME),
    WIN32_CODE(ERROR_ALREADY_EXISTS),
    WIN32_CODE(ERROR_ENVVAR_NOT_FOUND),
    WIN32_CODE(ERROR_MORE_DATA),
    WIN32_CODE(WAIT_TIMEOUT),
    WIN32_CODE(ERROR_NO_MORE_ITEMS),
    WIN32_CODE(ERROR_NOT_OWNER),
    WIN32_CODE(ERROR_TOO_MANY_POSTS),
    WIN32_CODE(ERROR_PARTIAL_COPY),
    WIN32_CODE(ERROR_INVALID_ADDRESS),
    WIN32_CODE(ERROR_IO_PENDING),
    WIN32_CODE(ERROR_NOACCESS),
    WIN32_CODE(ERROR_CANTOPEN),
    WIN32_CODE(ERROR_CANTREAD),
    WIN32_CODE(ERROR_CANTWRITE),
    WIN32_CODE(ERROR_REGISTRY_CORRUPT),
    WIN32_CODE(ERROR_KEY_DELETED),
    WIN32_CODE(ERROR_NO_UNICODE_TRANSLATION),
    WIN32_CODE(ERROR_INVALID_WINDOW_HANDLE),
    WIN32_CODE(ERROR_CLASS_ALREADY_EXISTS),
    WIN32_CODE(ERROR_CLASS_DOES_NOT_EXIST),
    WIN32_CODE(ERROR_TIMEOUT),
    WIN32_CODE(ERROR_RESOURCE_DATA_NOT_FOUND),
    WIN32_CODE(ERROR_RESOURCE_TYPE_NOT_FOUND),
    WIN32_CODE(ERROR_RESOURCE_NAME_NOT_FOUND),
    WIN32_CODE(ERROR_RESOURCE_LANG_NOT_FOUND),
    WIN32_CODE(ERROR_DIRECTORY),

    // ---- codes added later: append here, in any order ----
    WIN32_CODE(ERROR_BAD_EXE_FORMAT),
    WIN32_CODE(ERROR_CANNOT_FIND_WND_CLASS),
    WIN32_CODE(ERROR_INVALID_INDEX),
    WIN32_CODE(ERROR_INVALID_THREAD_ID),
    WIN32_CODE(ERROR_MESSAGE_SYNC_ONLY),
    WIN32_CODE(ERROR_INVALID_MONITOR_HANDLE),
    WIN32_CODE(ERROR_NOT_ENOUGH_QUOTA),
    WIN32_CODE(ERROR_CLASS_HAS_WINDOWS),
    WIN32_CODE(ERROR_INVALID_CURSOR_HANDLE),
};

#undef HR
#undef WIN32_CODE
#undef NAMED

constexpr size_t kCount = sizeof(kListed) / sizeof(kListed[0]);

struct SortedTable {
  ErrorName entries[kCount];
};

// Stable insertion sort at compile time: equal codes keep their listed order.
constexpr SortedTable SortByCode() {
  SortedTable t{};
  for (size_t i = 0; i < kCount; ++i) {
    ErrorName e = kListed[i];
    size_t j = i;
    while (j > 0 && t.entries[j - 1].code > e.code) {
      t.entries[j] = t.entries[j - 1];
      --j;
    }
    t.entries[j] = e;
  }
  return t;
}

constexpr SortedTable kSorted = SortByCode();

}  // namespace

const char* DXGetErrorStringA(HRESULT hr) {
  uint32_t code = uint32_t(hr);
  // First entry with entries[i].code >= code.
  size_t lo = 0, hi = kCount;
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (kSorted.entries[mid].code < code)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo < kCount && kSorted.entries[lo].code == code ? kSorted.entries[lo].name : "Unknown";
}
