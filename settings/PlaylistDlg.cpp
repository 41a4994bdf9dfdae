// The playlist dialog: the "PlayList" value as a list view, added files, removed entries, and the
// value written on OK.
#include "settings/PlaylistDlg.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/core/Log.h"
#include "engine/core/SystemHelpers.h"
#include "engine/core/Translation.h"
#include "engine/sound/filelist/FileList.h"
#include "settings/SettingsProgram.h"

namespace {

const char kPlayListValue[] = "PlayList";

// One line per entry that names no file, so a shortened list says why.
void LogDropped(const std::string& entry) { LogMessage("Playlist: \"%s\" names no file: dropped\n", entry.c_str()); }

// The open-file dialog's filters: description and pattern pairs, each ending in a zero, then a zero.
void BuildFilter(char (&filter)[1024]) {
  const std::string pairs[][2] = {
      {Translate("All supported files") + " (*.m3u,*.pls;*.mp3;*.wma;*.aac;*.ogg;*.m4a;*.flac;*.wav;*.mid)",
       "*.m3u;*.pls;*.mp3;*.wma;*.aac;*.ogg;*.m4a;*.flac;*.wav;*.mid"},
      {Translate("Playlist Files") + " (*.m3u,*.pls)", "*.m3u;*.pls"},
      {"MP3 (*.mp3)", "*.mp3"},
      {"Windows Media Audio (*.wma)", "*.wma"},
      {"Advanced Audio Coding (*.aac)", "*.aac"},
      {"Ogg Vorbis (*.ogg)", "*.ogg"},
      {"Advanced Audio Coding (*.m4a)", "*.m4a"},
      {"FLAC (*.flac)", "*.flac"},
      {"Windows Audio File (*.wav)", "*.wav"},
      {"MIDI File (*.mid)", "*.mid"},
  };
  std::string list;
  // Adding the char '\0' to a std::string keeps it as a character, so the list holds the zeros the
  // dialog splits on: the MIDI pair adds its description, a zero, "*.mid" and a zero.
  for (const auto& pair : pairs) list += pair[0] + '\0' + pair[1] + '\0';
  // A translation too long for the room is cut; the list still ends in two zeros.
  const size_t length = std::min(list.size(), sizeof filter - 2);
  // At most 1022 bytes are copied, so the closing zeros at 1022 and 1023 still fit in the 1024; a
  // 1500-character list is cut to 1022.
  std::memcpy(filter, list.data(), length);
  filter[length] = filter[length + 1] = '\0';
}

}  // namespace

CPlaylistDlg::CPlaylistDlg(const std::string& productTitle) : m_ProductTitle(productTitle) {}

CPlaylistDlg::~CPlaylistDlg() = default;

// Only map 0 is handled, and FALSE leaves a message to the default handling. Close, Cancel and OK
// all end with 0, so the result does not tell them apart.
BOOL CPlaylistDlg::ProcessWindowMessage(HWND /*window*/, UINT message, WPARAM wParam, LPARAM /*lParam*/,
                                        LRESULT& result, DWORD msgMapId) {
  if (msgMapId != 0) return FALSE;
  result = 0;
  if (message == WM_INITDIALOG) {
    result = OnInitDialog();
    return TRUE;
  }
  if (message == WM_CLOSE) {
    EndDialog(0);
    return TRUE;
  }
  if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) return FALSE;
  switch (LOWORD(wParam)) {
    case 1054: OnAdd(); return TRUE;
    case 1055: OnRemove(); return TRUE;
    case IDCANCEL: EndDialog(0); return TRUE;
    case IDOK: OnOK(); return TRUE;
    default: return FALSE;
  }
}

BOOL CPlaylistDlg::OnInitDialog() {
  m_wndList = GetDlgItem(1053);

  // The 98 trailing spaces widen the measured text, so the column comes out far wider than the
  // word itself, plus 15 pixels.
  std::string heading = "FileName" + std::string(98, ' ');
  LVCOLUMNA column = {};
  column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
  column.fmt = LVCFMT_LEFT;
  column.cx = int(SendMessageA(m_wndList, LVM_GETSTRINGWIDTHA, 0, reinterpret_cast<LPARAM>(heading.c_str()))) + 15;
  column.pszText = &heading[0];
  column.iSubItem = 0;
  SendMessageA(m_wndList, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column));

  std::string stored;
  RegReadString(HKEY_LOCAL_MACHINE, std::string(kQuenvardisRootKey) + "\\" + m_ProductTitle, kPlayListValue, stored,
                true);
  FileList entries;
  // Entries that name no file are logged and left out; the rest are appended in stored order, so
  // item i and m_Entries[i] start in step.
  ParseFileList(entries, "", stored, LogDropped);
  for (const std::string& entry : entries) Append(entry);

  CTranslationTable* table = GetTranslationTable();
  table->SetTextBlock("Screensaver Settings Dialog");
  table->TranslateWindow(m_hWnd);
  return TRUE;
}

void CPlaylistDlg::Append(const std::string& entry) {
  LVITEMA item = {};
  item.mask = LVIF_TEXT;
  // Inserting at m_Entries.size() puts the item last, as the view and the vector hold the same
  // count; push_back afterwards keeps them in step.
  item.iItem = int(m_Entries.size());
  item.pszText = const_cast<LPSTR>(entry.c_str());
  SendMessageA(m_wndList, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
  m_Entries.push_back(entry);
}

void CPlaylistDlg::OnAdd() {
  char filter[1024];
  BuildFilter(filter);
  const DWORD fileChars = 65535;
  // Zeroed so the dialog opens with no initial file name; 65535 characters leave room for many
  // names in a multiple selection.
  std::unique_ptr<char[]> files(new char[fileChars]());
  char title[261] = {};
  OPENFILENAMEA ofn = {};
  ofn.lStructSize = 88;
  ofn.hwndOwner = m_hWnd;
  ofn.lpstrFilter = filter;
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = files.get();
  ofn.nMaxFile = fileChars;
  ofn.lpstrFileTitle = title;
  ofn.nMaxFileTitle = sizeof title;
  ofn.lpstrDefExt = "*.*";
  ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_ALLOWMULTISELECT;
  if (!GetOpenFileNameA(&ofn)) {
    CommDlgExtendedError();
    return;
  }
  const char* buffer = files.get();
  // One chosen file gives its full path with a backslash before nFileOffset ("C:\Music\a.mp3",
  // offset 9); several give the folder, a zero, then each name with its own zero and an empty name
  // last, so a zero precedes the offset.
  if (ofn.nFileOffset == 0 || buffer[ofn.nFileOffset - 1] != '\0') {
    AddFiles(buffer);
    return;
  }
  std::string folder = buffer;
  // A root such as "C:\" already ends in a backslash and gets none added.
  if (folder.empty() || folder.back() != '\\') folder += '\\';
  for (const char* name = buffer + ofn.nFileOffset; *name; name += std::strlen(name) + 1) AddFiles(folder + name);
}

bool CPlaylistDlg::AddFiles(const std::string& path) {
  // The case-sensitive test on the last three characters opens "list.m3u" and appends its entries,
  // while "LIST.M3U" or a ".pls" file is appended as one entry.
  if (path.size() >= 3 && path.compare(path.size() - 3, 3, "m3u") == 0) {
    FileList listed;
    ReadFileList(listed, path.c_str(), LogDropped);
    for (const std::string& entry : listed) Append(entry);
  } else {
    Append(path);
  }
  return true;
}

void CPlaylistDlg::OnRemove() {
  if (SendMessageA(m_wndList, LVM_GETSELECTEDCOUNT, 0, 0) <= 0) return;
  // The count is reread each pass since each deletion shrinks it, and index advances only past
  // unselected items because deleting item i moves the next into i: with A and B of A, B, C
  // selected, index 0 removes A, then B, then keeps C.
  for (int index = 0; index < int(SendMessageA(m_wndList, LVM_GETITEMCOUNT, 0, 0));) {
    LVITEMA item = {};
    item.mask = LVIF_STATE;
    item.iItem = index;
    item.stateMask = 0xFFFF;
    SendMessageA(m_wndList, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    if (item.state & LVIS_SELECTED) {
      SendMessageA(m_wndList, LVM_DELETEITEM, WPARAM(index), 0);
      // Erasing at the same index keeps item i showing entry i.
      if (size_t(index) < m_Entries.size()) m_Entries.erase(m_Entries.begin() + index);
    } else {
      ++index;
    }
  }
}

void CPlaylistDlg::OnOK() {
  std::string text;
  JoinFileList(m_Entries, text);
  if (FAILED(RegWriteString(HKEY_LOCAL_MACHINE, std::string(kQuenvardisRootKey) + "\\" + m_ProductTitle, kPlayListValue,
                            text, true)))
    ShowRegistryWriteError(m_hWnd);
  EndDialog(0);
}
