// TrackPopupMenu on a display: a GTK popup menu at the given point, made and run on the GTK thread; the
// calling thread waits for it to close. Grayed items are insensitive, checked ones check items.
#include "platform/win32/user/x11_tray.h"

#include "platform/win32/user/dialog_internal.h"
#include "platform/win32/user/monitors.h"
#include "platform/win32/user/window_backend.h"

#include <gtk/gtk.h>

#include <condition_variable>
#include <mutex>

namespace platform {
namespace {

struct Popup {
  std::mutex lock;
  std::condition_variable closed;
  bool done = false;
  int chosen = 0;
  GtkWidget* menu = nullptr;
  bool finishing = false;  // the one idle call that closes it is queued (GTK thread only)
};

void Finish(Popup* popup) {
  if (popup->menu) {
    g_signal_handlers_disconnect_by_data(popup->menu, popup);
    gtk_widget_destroy(popup->menu);
    popup->menu = nullptr;
  }
  std::lock_guard<std::mutex> lock(popup->lock);
  popup->done = true;
  popup->closed.notify_all();
}

void OnActivate(GtkMenuItem* item, gpointer data) {
  static_cast<Popup*>(data)->chosen = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "lumivale-id"));
}

// The shell deactivates before it activates the chosen item: close once both have run.
gboolean FinishIdle(gpointer data) {
  Finish(static_cast<Popup*>(data));
  return G_SOURCE_REMOVE;
}

void FinishSoon(Popup* popup) {
  if (popup->finishing) return;
  popup->finishing = true;
  g_idle_add(FinishIdle, popup);
}

void OnDeactivate(GtkMenuShell*, gpointer data) { FinishSoon(static_cast<Popup*>(data)); }

// The menu's top left corner lies at the point, or with TPM_RIGHTALIGN its top right one.
GdkGravity MenuAnchor(UINT flags) {
  return (flags & TPM_RIGHTALIGN) ? GDK_GRAVITY_NORTH_EAST : GDK_GRAVITY_NORTH_WEST;
}

void Show(Popup* popup, const std::vector<MenuItemRecord>& items, UINT flags, POINT at) {
  GtkWidget* menu = gtk_menu_new();
  for (const MenuItemRecord& record : items) {
    GtkWidget* item;
    const std::string text = AnsiToUtf8(record.text);
    if (record.flags & MF_SEPARATOR) {
      item = gtk_separator_menu_item_new();
    } else if (record.flags & MF_CHECKED) {
      item = gtk_check_menu_item_new_with_label(text.c_str());
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), TRUE);
    } else {
      item = gtk_menu_item_new_with_label(text.c_str());
    }
    if (record.flags & (MF_DISABLED | MF_GRAYED)) gtk_widget_set_sensitive(item, FALSE);
    if (!(record.flags & MF_SEPARATOR)) {
      g_object_set_data(G_OBJECT(item), "lumivale-id", GINT_TO_POINTER(int(record.id)));
      g_signal_connect(item, "activate", G_CALLBACK(OnActivate), popup);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  gtk_widget_show_all(menu);
  popup->menu = menu;
  g_signal_connect(menu, "deactivate", G_CALLBACK(OnDeactivate), popup);
  // The pointer's click as the trigger: the menu grabs that pointer and its keyboard.
  GdkWindow* root = gdk_get_default_root_window();
  GdkEvent* trigger = gdk_event_new(GDK_BUTTON_RELEASE);
  trigger->button.window = GDK_WINDOW(g_object_ref(root));
  trigger->button.time = GDK_CURRENT_TIME;
  trigger->button.x_root = at.x;
  trigger->button.y_root = at.y;
  gdk_event_set_device(trigger, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(root))));
  GdkRectangle rect = {at.x, at.y, 1, 1};
  gtk_menu_popup_at_rect(GTK_MENU(menu), root, &rect, GDK_GRAVITY_NORTH_WEST, MenuAnchor(flags), trigger);
  gdk_event_free(trigger);
  // A menu that could not take the pointer and keyboard is not shown: dismissed.
  if (!gtk_widget_get_visible(menu)) FinishSoon(popup);
}

}  // namespace

int ShowGtkPopupMenu(const std::vector<MenuItemRecord>& items, UINT flags, int x, int y) {
  const POINT origin = DesktopOrigin();
  const POINT at = {x + origin.x, y + origin.y};
  Popup popup;
  if (!RunOnGtkThread([&] { Show(&popup, items, flags, at); })) return -1;
  if (IsGtkThread()) {
    while (!popup.done) g_main_context_iteration(nullptr, TRUE);
  } else {
    std::unique_lock<std::mutex> lock(popup.lock);
    popup.closed.wait(lock, [&] { return popup.done; });
  }
  return popup.chosen;
}

}  // namespace platform
