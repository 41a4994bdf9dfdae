// The playlist dialog (template 162): the stored music list, files added through the open-file
// dialog (an ".m3u" file adds what it names), entries removed, and the list written on OK.
#pragma once

#include <windows.h>
#include <win32/dialog_impl.h>

#include <string>
#include <vector>

class CPlaylistDlg : public CDialogImpl<CPlaylistDlg> {
public:
  enum { IDD = 162 };

  // The registry key is "Software\Quenvardis\" and the product title.
  explicit CPlaylistDlg(const std::string& productTitle);
  ~CPlaylistDlg() override;

  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                            DWORD msgMapId) override;
  BOOL OnInitDialog();
  void OnAdd();
  // One chosen path, or the entries of a list file (a path ending in "m3u"); true.
  bool AddFiles(const std::string& path);
  void OnRemove();
  // Writes "PlayList"; a refused write shows the "Error!" box. Ends the dialog either way.
  void OnOK();

private:
  void Append(const std::string& entry);

  std::string m_ProductTitle;
  HWND m_wndList = nullptr;  // 1053
  std::vector<std::string> m_Entries;  // item i of the list view shows entry i
};
