// Modal dialogs as classes: an object runs its dialog template modally and answers the dialog's
// messages in ProcessWindowMessage. Not included by <windows.h>.
//
//   CDialogImplBase   the dialog window (m_hWnd), the message hook and the procedure that finds the
//                     object of a dialog window; virtual operations in this order: ProcessWindowMessage,
//                     the destructor, GetDialogProc, OnFinalMessage (a derived class's come after)
//   CDialogImpl<T>    DoModal of template T::IDD
#pragma once

#include <windows.h>

class CDialogImplBase {
public:
  // True when the message was handled; `result` is then the procedure's answer (WM_INITDIALOG: whether
  // the dialog manager sets the focus). Only message-map id 0 is used.
  virtual BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                    DWORD msgMapId) = 0;
  virtual ~CDialogImplBase() = default;
  virtual DLGPROC GetDialogProc() { return &CDialogImplBase::DialogProc; }
  // After the window's last message; m_hWnd is null by then.
  virtual void OnFinalMessage(HWND /*window*/) {}

  BOOL EndDialog(INT_PTR result) { return ::EndDialog(m_hWnd, result); }
  HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }

  HWND m_hWnd = nullptr;  // the dialog window while it is shown

protected:
  CDialogImplBase() = default;
  CDialogImplBase(const CDialogImplBase&) = delete;
  CDialogImplBase& operator=(const CDialogImplBase&) = delete;

  INT_PTR DoModalTemplate(HINSTANCE instance, int templateId, HWND owner, LPARAM initParam) {
    PendingDialog() = this;
    const INT_PTR result = DialogBoxParamA(instance, MAKEINTRESOURCEA(templateId), owner, GetDialogProc(), initParam);
    if (PendingDialog() == this) PendingDialog() = nullptr;  // the template could not be shown
    return result;
  }

  // The object of a dialog window is kept in its GWLP_USERDATA; the first message of a new dialog
  // window binds it to the object whose DoModal is under way on this thread.
  static INT_PTR DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<CDialogImplBase*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (!self) {
      self = PendingDialog();
      if (!self) return FALSE;
      PendingDialog() = nullptr;
      self->m_hWnd = window;
      SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    LRESULT result = 0;
    const BOOL handled = self->ProcessWindowMessage(window, message, wParam, lParam, result, 0);
    if (message == WM_NCDESTROY) {
      SetWindowLongPtrA(window, GWLP_USERDATA, 0);
      self->m_hWnd = nullptr;
      self->OnFinalMessage(window);
    }
    if (!handled) return FALSE;
    return message == WM_INITDIALOG ? INT_PTR(result) : TRUE;
  }

private:
  static CDialogImplBase*& PendingDialog() {
    thread_local CDialogImplBase* pending = nullptr;
    return pending;
  }
};

template <class T>
class CDialogImpl : public CDialogImplBase {
public:
  // Runs template T::IDD of `instance` (null: the program) modally; its EndDialog result, -1 when it
  // cannot be shown.
  INT_PTR DoModal(HWND owner = ::GetActiveWindow(), LPARAM initParam = 0, HINSTANCE instance = nullptr) {
    return DoModalTemplate(instance, T::IDD, owner, initParam);
  }
};
