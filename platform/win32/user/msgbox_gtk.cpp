// A message box as a modal GTK 3 message dialog (X11 back end only), run on the GTK thread and
// transient for its owner: a dialog's GTK window, or the X window of a layer window or of another
// program.
#include "platform/win32/user/dialog_internal.h"
#include "platform/win32/user/window_backend.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>


#include <string>
#include <vector>

namespace platform {
namespace {

struct Button {
  const char* label;
  int id;
};

std::vector<Button> ButtonsOf(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{"_OK", IDOK}, {"_Cancel", IDCANCEL}};
    case MB_ABORTRETRYIGNORE: return {{"_Abort", IDABORT}, {"_Retry", IDRETRY}, {"_Ignore", IDIGNORE}};
    case MB_YESNOCANCEL: return {{"_Yes", IDYES}, {"_No", IDNO}, {"_Cancel", IDCANCEL}};
    case MB_YESNO: return {{"_Yes", IDYES}, {"_No", IDNO}};
    case MB_RETRYCANCEL: return {{"_Retry", IDRETRY}, {"_Cancel", IDCANCEL}};
    case MB_CANCELTRYCONTINUE: return {{"_Cancel", IDCANCEL}, {"_Try Again", IDTRYAGAIN}, {"_Continue", IDCONTINUE}};
    default: return {{"_OK", IDOK}};
  }
}

GtkMessageType MessageTypeOf(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND: return GTK_MESSAGE_ERROR;
    case MB_ICONQUESTION: return GTK_MESSAGE_QUESTION;
    case MB_ICONEXCLAMATION: return GTK_MESSAGE_WARNING;
    case MB_ICONASTERISK: return GTK_MESSAGE_INFO;
    default: return GTK_MESSAGE_OTHER;
  }
}


// The X window a box of `owner` stands over: the owner's dialog's, its own, or a foreign one.
unsigned long OwnerNativeWindow(HWND owner) {
  if (!owner) return 0;
  if (!IsWindow(owner)) return ProcessOfWindow(owner) == 0 ? static_cast<unsigned long>(reinterpret_cast<uintptr_t>(owner)) : 0;
  HWND top = owner;
  while (GetWindowLongA(top, GWL_STYLE) & WS_CHILD) top = GetParent(top);
  return NativeWindowHandle(top);
}

int RunBox(HWND owner, const std::string& text, const std::string& caption, UINT type) {
  std::vector<Button> buttons = ButtonsOf(type);
  size_t defaultIndex = (type & MB_DEFMASK) >> 8;
  if (defaultIndex >= buttons.size()) defaultIndex = 0;

  HWND ownerDialog = owner && IsWindow(owner) ? DialogOfWindow(owner) : nullptr;
  GtkWindow* parent = ownerDialog ? static_cast<GtkWindow*>(DialogGtkWindow(ownerDialog)) : nullptr;
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, MessageTypeOf(type), GTK_BUTTONS_NONE, "%s",
                                             AnsiToUtf8(text).c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), AnsiToUtf8(caption).c_str());
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);  // above the screensaver's topmost windows
  gtk_window_set_position(GTK_WINDOW(dialog), parent ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
  if (!parent) {
    unsigned long foreign = OwnerNativeWindow(owner);
    if (foreign) {
      gtk_widget_realize(dialog);
      GdkWindow* x11Parent = gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), foreign);
      if (x11Parent) {
        gdk_window_set_transient_for(gtk_widget_get_window(dialog), x11Parent);
        g_object_unref(x11Parent);
      }
    }
  }
  for (const Button& button : buttons) gtk_dialog_add_button(GTK_DIALOG(dialog), button.label, button.id);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), buttons[defaultIndex].id);
  gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();

  if (response > 0) return response;
  // Closed without a button: Cancel when the box has one, else OK for a plain box, else the default.
  for (const Button& button : buttons)
    if (button.id == IDCANCEL) return IDCANCEL;
  if ((type & MB_TYPEMASK) == MB_OK) return IDOK;
  return buttons[defaultIndex].id;
}

}  // namespace

int ShowGtkMessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) {
  int answer = -1;
  if (!RunOnGtkThread([&] { answer = RunBox(owner, text, caption, type); })) return -1;
  return answer;
}

}  // namespace platform
