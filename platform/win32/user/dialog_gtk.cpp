// The GTK 3 view of dialogs on X11: each dialog a GtkWindow holding a GtkFixed, each control the
// widget of its kind at its window's rectangle. The view only shows the control model and turns a
// user's acts on the widgets into the model's user actions; it keeps no state of its own. Everything
// here runs on the GTK thread.
#include "platform/win32/user/dialog_internal.h"
#include "platform/win32/user/window_backend.h"

#include <commctrl.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace platform {
namespace {

// "Sans 8" stands for the template font "MS Shell Dlg" 8; minimum sizes and paddings go, so every
// widget fits the rectangle its template gives it.
const char kCss[] =
    ".lumivale-dialog, .lumivale-dialog * { font-family: Sans; font-size: 8pt; min-width: 0; min-height: 0;"
    " padding: 0; margin: 0; }\n"
    ".lumivale-dialog check { min-width: 12px; min-height: 12px; margin-right: 3px; }\n"
    ".lumivale-dialog scale slider { min-width: 10px; min-height: 16px; }\n"
    ".lumivale-dialog scale trough { min-height: 4px; }\n"
    ".lumivale-dialog button { border-width: 1px; }\n"
    // The drop-down arrow keeps its natural size: the rule above would shrink it to a dot.
    ".lumivale-dialog combobox arrow { min-width: 16px; min-height: 16px; }\n"
    ".lumivale-dialog viewport { background: none; }\n";

// One per control of a shown dialog, keyed by the control's HWND in controls_. `dialog` lets
// Destroy and FocusedControl pick out one dialog's controls.
struct ControlWidget {
  HWND dialog = nullptr;
  ControlKind kind = ControlKind::Static;
  GtkWidget* outer = nullptr;  // what the GtkFixed holds
  GtkWidget* label = nullptr;  // the text of buttons, check boxes and statics
  GtkWidget* inner = nullptr;  // the tree view of a list view
  std::vector<std::string> shownItems;  // a drop-down list's items (a list view's rows) as the widget has them
};

// One per dialog, keyed by the dialog's HWND in dialogs_. shownIcon is the icon handle last
// applied, so UpdateDialog rebuilds the GTK icon only when WM_GETICON returns a different handle.
struct DialogWidgets {
  GtkWidget* window = nullptr;
  GtkWidget* fixed = nullptr;
  unsigned long foreignOwner = 0;
  HICON shownIcon = nullptr;
};

// Each public override does its work through RunOnGtkThread, capturing by reference. The maps and
// counters are touched inside those bodies or inside GTK signal handlers.
class GtkView : public DialogView {
 public:
  // Measures lazily on the first call, which also installs the stylesheet; later calls reuse bx_
  // and by_.
  void BaseUnits(int* x, int* y) override {
    RunOnGtkThread([&] { Measure(); });
    *x = bx_;
    *y = by_;
  }

  // Pixel width of ANSI text after conversion to UTF-8, in the same "Sans 8" used for the base
  // units.
  int TextWidth(const std::string& ansiText) override {
    int width = 0;
    RunOnGtkThread([&] { width = PixelSize(AnsiToUtf8(ansiText), nullptr); });
    return width;
  }

  void DialogCreated(HWND dialog, const DialogTemplate&, unsigned long foreignOwner) override {
    RunOnGtkThread([&] { Build(dialog, foreignOwner); });
  }

  void WindowChanged(HWND window) override {
    RunOnGtkThread([&] { Update(window); });
  }

  void DialogDestroyed(HWND dialog) override {
    RunOnGtkThread([&] { Destroy(dialog); });
  }

  // gtk_button_clicked emits "clicked", which reaches OnClicked and so the model's UserClick just
  // as a real click would. Statics, frames, scales and lists refuse.
  bool ClickWidget(HWND control) override {
    return Act(control, [](ControlWidget& entry) {
      if (entry.kind != ControlKind::CheckBox && entry.kind != ControlKind::Button && entry.kind != ControlKind::DefButton)
        return false;
      gtk_button_clicked(GTK_BUTTON(entry.outer));
      return true;
    });
  }

  // Setting the value emits "value-changed", which OnScaleChanged rounds and passes to UserDrag.
  // True means the widget took the value, not what the model made of it.
  bool DragWidget(HWND control, int position) override {
    return Act(control, [position](ControlWidget& entry) {
      if (entry.kind != ControlKind::Trackbar) return false;
      gtk_range_set_value(GTK_RANGE(entry.outer), position);
      return true;
    });
  }

  // The index is checked against the items the widget shows, which UpdateControl keeps equal to
  // the model's list. set_active emits "changed", and OnComboChanged turns that into UserChoose.
  bool ChooseWidget(HWND control, int index) override {
    return Act(control, [index](ControlWidget& entry) {
      if (entry.kind != ControlKind::DropList || index < 0 || index >= int(entry.shownItems.size())) return false;
      gtk_combo_box_set_active(GTK_COMBO_BOX(entry.outer), index);
      return true;
    });
  }

  // Every row is validated before anything changes, so one out-of-range row fails and leaves the
  // selection untouched. The new set replaces the old one, and the changes reach the model through
  // OnSelectionChanged.
  bool SelectWidgetRows(HWND control, const std::vector<int>& rows) override {
    return Act(control, [&rows](ControlWidget& entry) {
      if (entry.kind != ControlKind::ListView) return false;
      GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(entry.inner));
      GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(entry.inner));
      int count = gtk_tree_model_iter_n_children(model, nullptr);
      for (int row : rows)
        if (row < 0 || row >= count) return false;
      gtk_tree_selection_unselect_all(selection);
      for (int row : rows) {
        GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
        gtk_tree_selection_select_path(selection, path);
        gtk_tree_path_free(path);
      }
      return true;
    });
  }

  // Pending GTK events run first so the allocation reflects the latest position and size requests.
  // A control without a widget returns false.
  bool WidgetRect(HWND control, RECT* out) override {
    bool found = false;
    RunOnGtkThread([&] {
      auto entry = controls_.find(control);
      if (entry == controls_.end()) return;
      while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
      GtkAllocation allocation;
      gtk_widget_get_allocation(entry->second.outer, &allocation);
      *out = {allocation.x, allocation.y, allocation.x + allocation.width, allocation.y + allocation.height};
      found = true;
    });
    return found;
  }

  // X11 window id of the dialog's GTK window. It is 0 when the dialog has no window or the window
  // is not yet realized.
  unsigned long NativeOf(HWND dialog) {
    unsigned long id = 0;
    RunOnGtkThread([&] {
      auto found = dialogs_.find(dialog);
      if (found != dialogs_.end() && gtk_widget_get_realized(found->second.window))
        id = GDK_WINDOW_XID(gtk_widget_get_window(found->second.window));
    });
    return id;
  }

 private:
  // A control without a widget, or whose widget is insensitive or hidden, fails without running
  // `body`, since a user could not act on it either.
  template <typename Body>
  bool Act(HWND control, Body body) {
    bool done = false;
    RunOnGtkThread([&] {
      auto entry = controls_.find(control);
      if (entry == controls_.end() || !gtk_widget_is_sensitive(entry->second.outer) ||
          !gtk_widget_get_visible(entry->second.outer))
        return;
      done = body(entry->second);
    });
    return done;
  }

  // Width (and height) of a text in "Sans 8".
  int PixelSize(const std::string& utf8, int* height) {
    PangoContext* context = gdk_pango_context_get();
    PangoLayout* layout = pango_layout_new(context);
    PangoFontDescription* font = pango_font_description_from_string("Sans 8");
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, utf8.c_str(), -1);
    int width = 0, lineHeight = 0;
    pango_layout_get_pixel_size(layout, &width, &lineHeight);
    if (height) *height = lineHeight;
    pango_font_description_free(font);
    g_object_unref(layout);
    g_object_unref(context);
    return width;
  }

  // Runs its body once, since bx_ is nonzero afterwards. The 52 letters are two alphabets, so
  // width/26 is twice the average width. For example, 312 px gives 12, and (12+1)/2 = 6. The
  // stylesheet is added for the whole screen at application priority, so it reaches every window
  // with the lumivale-dialog class.
  void Measure() {
    if (bx_) return;
    int height = 0;
    int width = PixelSize("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", &height);
    bx_ = (width / 26 + 1) / 2;  // the average character width, rounded as Windows rounds it
    by_ = height;
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, kCss, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
  }

  // Signal user data is the control's HWND itself, given when the signal was connected in
  // BuildControl.
  static HWND ControlOf(gpointer data) { return static_cast<HWND>(data); }

  static void OnClicked(GtkButton*, gpointer data);
  static void OnScaleChanged(GtkRange* range, gpointer data);
  static void OnComboChanged(GtkComboBox* combo, gpointer data);
  static void OnSelectionChanged(GtkTreeSelection* selection, gpointer data);
  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data);
  static gboolean OnKey(GtkWidget* window, GdkEventKey* event, gpointer data);

  // The control whose widget has the keyboard focus in a dialog's window; null when none has it.
  HWND FocusedControl(HWND dialog) {
    auto found = dialogs_.find(dialog);
    if (found == dialogs_.end()) return nullptr;
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(found->second.window));
    if (!focus) return nullptr;
    // A linear scan. A focus inside a composite widget, such as the tree view inside a list view's
    // scrolled window, maps to its control by ancestry.
    for (const auto& control : controls_)
      if (control.second.dialog == dialog &&
          (focus == control.second.outer || gtk_widget_is_ancestor(focus, control.second.outer)))
        return control.first;
    return nullptr;
  }
  // Check boxes count as buttons here, so Space on a focused check box is handed to the model like
  // Space on a push button.
  bool IsButtonWidget(HWND control) {
    auto found = controls_.find(control);
    return found != controls_.end() && (found->second.kind == ControlKind::Button ||
                                        found->second.kind == ControlKind::DefButton ||
                                        found->second.kind == ControlKind::CheckBox);
  }

  // Wrapping labels sit at the top and break by word, then by character. Single-line labels are
  // centred vertically and cut at the end with an ellipsis.
  GtkWidget* MakeLabel(bool wrap) {
    GtkWidget* label = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    gtk_label_set_yalign(GTK_LABEL(label), wrap ? 0.0f : 0.5f);
    if (wrap) {
      gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
      gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
    } else {
      gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);  // the rest is cut
    }
    return label;
  }

  // Builds the widget for the control's kind, places it at 0,0 in the GtkFixed and records it.
  // Update then moves, sizes and fills it from the model. A control that SnapshotControl cannot
  // read gets no widget, so Act and FocusedControl never see it.
  void BuildControl(HWND dialog, HWND control, GtkWidget* fixed) {
    ControlState state;
    if (!SnapshotControl(control, &state)) return;
    ControlWidget entry;
    entry.dialog = dialog;
    entry.kind = state.kind;
    gpointer data = control;
    switch (state.kind) {
      case ControlKind::CheckBox:
        entry.outer = gtk_check_button_new();
        entry.label = MakeLabel(false);
        gtk_container_add(GTK_CONTAINER(entry.outer), entry.label);
        g_signal_connect(entry.outer, "clicked", G_CALLBACK(OnClicked), data);
        break;
      case ControlKind::Button:
      case ControlKind::DefButton:
        entry.outer = gtk_button_new();
        entry.label = MakeLabel(false);
        // Button text is centred, while check box text stays left-aligned.
        gtk_label_set_xalign(GTK_LABEL(entry.label), 0.5f);
        gtk_container_add(GTK_CONTAINER(entry.outer), entry.label);
        g_signal_connect(entry.outer, "clicked", G_CALLBACK(OnClicked), data);
        break;
      case ControlKind::Static: {
        // The text wraps at the rectangle and what does not fit below it is cut, as a window clips
        // its text: a scrolled window without scroll bars holds the label at its own size.
        entry.outer = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(entry.outer), GTK_POLICY_NEVER, GTK_POLICY_EXTERNAL);
        gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(entry.outer), GTK_SHADOW_NONE);
        entry.label = MakeLabel(true);
        gtk_container_add(GTK_CONTAINER(entry.outer), entry.label);
        // Adding a plain label to a scrolled window wraps it in a GtkViewport. That viewport is
        // fetched to drop its shadow and is shown here, since UpdateControl shows only the label.
        GtkWidget* viewport = gtk_bin_get_child(GTK_BIN(entry.outer));
        gtk_viewport_set_shadow_type(GTK_VIEWPORT(viewport), GTK_SHADOW_NONE);
        gtk_widget_show(viewport);
        break;
      }
      case ControlKind::GroupBox:
        // A frame's caption is set from the window text in UpdateControl, so entry.label stays
        // null for group boxes.
        entry.outer = gtk_frame_new(nullptr);
        break;
      case ControlKind::Trackbar:
        // The 0..100 range lasts only until Update, which applies the model's range and position.
        entry.outer = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 100, 1);
        gtk_scale_set_draw_value(GTK_SCALE(entry.outer), FALSE);
        g_signal_connect(entry.outer, "value-changed", G_CALLBACK(OnScaleChanged), data);
        break;
      case ControlKind::DropList:
        entry.outer = gtk_combo_box_text_new();
        // A long item is cut rather than widening the box beyond its rectangle.
        if (GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(entry.outer))) {
          for (GList* cell = cells; cell; cell = cell->next)
            g_object_set(cell->data, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
          g_list_free(cells);
        }
        g_signal_connect(entry.outer, "changed", G_CALLBACK(OnComboChanged), data);
        break;
      case ControlKind::ListView: {
        entry.outer = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(entry.outer), GTK_SHADOW_IN);
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(entry.outer), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
        // One string column holds each row's text. After the unref, the tree view holds the only
        // reference to the store.
        GtkListStore* store = gtk_list_store_new(1, G_TYPE_STRING);
        entry.inner = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
        g_object_unref(store);
        gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(entry.inner), FALSE);
        gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(entry.inner), -1, "", gtk_cell_renderer_text_new(),
                                                    "text", 0, nullptr);
        GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(entry.inner));
        // The control's LVS_SINGLESEL style picks single selection; without it several rows can be
        // selected.
        bool single = (GetWindowLongA(control, GWL_STYLE) & LVS_SINGLESEL) != 0;
        gtk_tree_selection_set_mode(selection, single ? GTK_SELECTION_SINGLE : GTK_SELECTION_MULTIPLE);
        // Selection changes are signalled by the GtkTreeSelection, not the tree view, so the
        // handler is connected there.
        g_signal_connect(selection, "changed", G_CALLBACK(OnSelectionChanged), data);
        gtk_container_add(GTK_CONTAINER(entry.outer), entry.inner);
        gtk_widget_show(entry.inner);
        break;
      }
    }
    gtk_fixed_put(GTK_FIXED(fixed), entry.outer, 0, 0);
    // The entry is recorded before Update, which looks the control up in controls_.
    controls_[control] = entry;
    Update(control);
  }

  // The window is modal, fixed in size and hinted as a dialog. The close box and keys go to
  // OnDelete and OnKey with the dialog's HWND. Nothing is shown here: UpdateDialog shows the
  // window once the model says the dialog is visible.
  void Build(HWND dialog, unsigned long foreignOwner) {
    DialogWidgets widgets;
    widgets.foreignOwner = foreignOwner;
    widgets.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_style_context_add_class(gtk_widget_get_style_context(widgets.window), "lumivale-dialog");
    gtk_window_set_resizable(GTK_WINDOW(widgets.window), FALSE);
    gtk_window_set_type_hint(GTK_WINDOW(widgets.window), GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_modal(GTK_WINDOW(widgets.window), TRUE);
    widgets.fixed = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(widgets.window), widgets.fixed);
    gtk_widget_show(widgets.fixed);
    g_signal_connect(widgets.window, "delete-event", G_CALLBACK(OnDelete), dialog);
    g_signal_connect(widgets.window, "key-press-event", G_CALLBACK(OnKey), dialog);
    g_signal_connect(widgets.window, "key-release-event", G_CALLBACK(OnKey), dialog);

    HWND owner = GetWindow(dialog, GW_OWNER);
    auto ownerDialog = dialogs_.find(owner);
    // An owner that is itself a shown dialog makes this window transient for the owner's GTK
    // window. Otherwise the owner's native handle, or foreignOwner when there is no owner, is
    // wrapped as a foreign X11 window.
    if (ownerDialog != dialogs_.end()) {
      gtk_window_set_transient_for(GTK_WINDOW(widgets.window), GTK_WINDOW(ownerDialog->second.window));
    } else {
      unsigned long foreign = owner ? NativeWindowHandle(owner) : foreignOwner;
      if (foreign) {
        // Realized early because gdk_window_set_transient_for needs this window's GdkWindow to
        // exist.
        gtk_widget_realize(widgets.window);
        GdkWindow* parent = gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), foreign);
        if (parent) {
          gdk_window_set_transient_for(gtk_widget_get_window(widgets.window), parent);
          g_object_unref(parent);
        }
      }
    }
    // Registered before the controls are built, and Update(dialog) runs last, so the window can
    // only appear after all its widgets exist.
    dialogs_[dialog] = widgets;
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
      BuildControl(dialog, child, widgets.fixed);
    Update(dialog);
  }

  // Copies the title (cut at 511 bytes), client size, screen position, enabled state, icon and
  // visibility from the model. Sizing the GtkFixed to the client rectangle makes the non-resizable
  // window fit it.
  void UpdateDialog(HWND dialog, DialogWidgets& widgets) {
    char text[512];
    GetWindowTextA(dialog, text, sizeof text);
    gtk_window_set_title(GTK_WINDOW(widgets.window), AnsiToUtf8(text).c_str());
    RECT client;
    GetClientRect(dialog, &client);
    POINT origin = {0, 0};
    ClientToScreen(dialog, &origin);
    gtk_widget_set_size_request(widgets.fixed, client.right, client.bottom);
    gtk_window_move(GTK_WINDOW(widgets.window), origin.x, origin.y);
    gtk_widget_set_sensitive(widgets.fixed, IsWindowEnabled(dialog));
    HICON icon = reinterpret_cast<HICON>(SendMessageA(dialog, WM_GETICON, ICON_BIG, 0));
    if (icon != widgets.shownIcon) {
      widgets.shownIcon = icon;
      int width, height;
      std::vector<uint32_t> argb;
      // A null icon, or one IconPixels cannot read, keeps the GTK icon already set. shownIcon
      // still records the new handle.
      if (icon && IconPixels(icon, &width, &height, &argb)) {
        GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
        guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
        int stride = gdk_pixbuf_get_rowstride(pixbuf);
        for (int y = 0; y < height; ++y) {
          for (int x = 0; x < width; ++x) {
            // Each pixel is read as alpha in the top byte, then red, green and blue. It is written
            // as R, G, B, A bytes, so 0x80FF2010 becomes FF 20 10 80.
            uint32_t value = argb[size_t(y) * size_t(width) + size_t(x)];
            guchar* p = pixels + y * stride + x * 4;
            p[0] = guchar(value >> 16);
            p[1] = guchar(value >> 8);
            p[2] = guchar(value);
            p[3] = guchar(value >> 24);
          }
        }
        gtk_window_set_icon(GTK_WINDOW(widgets.window), pixbuf);
        g_object_unref(pixbuf);
      }
    }
    bool visible = IsWindowVisible(dialog) != FALSE;
    // Acts only when visibility changes. Presenting on show brings the window to the front.
    if (visible != (gtk_widget_get_visible(widgets.window) != FALSE)) {
      if (visible) {
        gtk_widget_show(widgets.window);
        gtk_window_present(GTK_WINDOW(widgets.window));
      } else {
        gtk_widget_hide(widgets.window);
      }
    }
  }

  void UpdateControl(HWND control, ControlWidget& entry) {
    ControlState state;
    if (!SnapshotControl(control, &state)) return;
    // Raised for the whole update, so the signals that setting widget values emits are ignored by
    // the handlers instead of going back to the model as user acts.
    ++updating_;
    char text[1024];
    GetWindowTextA(control, text, sizeof text);
    std::string utf8 = AnsiToUtf8(text);
    if (entry.label) gtk_label_set_text(GTK_LABEL(entry.label), utf8.c_str());
    if (entry.kind == ControlKind::GroupBox) gtk_frame_set_label(GTK_FRAME(entry.outer), utf8.empty() ? nullptr : utf8.c_str());
    RECT rect;
    GetWindowRect(control, &rect);
    POINT origin = {0, 0};
    // GetWindowRect is in screen coordinates. Subtracting the parent's client origin gives the
    // position inside the GtkFixed, which is sized to that client area.
    ClientToScreen(GetParent(control), &origin);
    GtkWidget* fixed = gtk_widget_get_parent(entry.outer);
    gtk_fixed_move(GTK_FIXED(fixed), entry.outer, rect.left - origin.x, rect.top - origin.y);
    gtk_widget_set_size_request(entry.outer, rect.right - rect.left, rect.bottom - rect.top);
    gtk_widget_set_sensitive(entry.outer, IsWindowEnabled(control));
    // The control's own WS_VISIBLE bit decides, not IsWindowVisible, so controls keep their state
    // while the dialog itself is hidden.
    gtk_widget_set_visible(entry.outer, (GetWindowLongA(control, GWL_STYLE) & WS_VISIBLE) != 0);
    // Showing the outer widget does not show its children, so the label is shown explicitly.
    if (entry.label && entry.label != entry.outer) gtk_widget_show(entry.label);
    switch (entry.kind) {
      case ControlKind::CheckBox:
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(entry.outer), state.check == BST_CHECKED);
        break;
      case ControlKind::Trackbar:
        // GtkRange needs a maximum above the minimum, so an empty or inverted range becomes
        // min..min+1; for example, 5..5 becomes 5..6.
        gtk_range_set_range(GTK_RANGE(entry.outer), state.rangeMin,
                            state.rangeMax > state.rangeMin ? state.rangeMax : state.rangeMin + 1);
        gtk_range_set_value(GTK_RANGE(entry.outer), state.position);
        break;
      case ControlKind::DropList: {
        std::vector<std::string> items;
        for (const ComboItem& item : state.items) items.push_back(item.text);
        // The combo is refilled only when the item texts differ. Refilling emits "changed", which
        // updating_ keeps from the model.
        if (items != entry.shownItems) {
          gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(entry.outer));
          for (const std::string& item : items)
            gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(entry.outer), AnsiToUtf8(item).c_str());
          entry.shownItems = items;
        }
        // A selection of -1 leaves no item active.
        gtk_combo_box_set_active(GTK_COMBO_BOX(entry.outer), state.selection);
        break;
      }
      case ControlKind::ListView:
        ShowRows(entry, state.rows);
        break;
      default:
        break;
    }
    --updating_;
  }

  // A list view's rows: only the rows that changed are inserted or deleted and only selection that
  // changed is changed, so the list keeps its scroll position and the row the user clicked.
  void ShowRows(ControlWidget& entry, const std::vector<ListRow>& rows) {
    GtkListStore* store = GTK_LIST_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(entry.inner)));
    std::vector<std::string>& shown = entry.shownItems;
    // Common prefix and suffix are skipped. With shown [a,b,c,d] and rows [a,x,d], head is 1 and
    // tail is 1: two rows (b, c) are removed at index 1, then x is inserted at index 1. The bounds
    // keep the suffix from overlapping the prefix.
    size_t head = 0, tail = 0;
    while (head < shown.size() && head < rows.size() && shown[head] == rows[head].text) ++head;
    while (tail < shown.size() - head && tail < rows.size() - head &&
           shown[shown.size() - 1 - tail] == rows[rows.size() - 1 - tail].text)
      ++tail;
    GtkTreeIter iter;
    // Each removal takes index `head` again, since later rows shift down after each remove.
    for (size_t gone = shown.size() - head - tail; gone > 0; --gone)
      if (gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(store), &iter, nullptr, int(head)))
        gtk_list_store_remove(store, &iter);
    for (size_t at = head; at < rows.size() - tail; ++at)
      gtk_list_store_insert_with_values(store, &iter, int(at), 0, AnsiToUtf8(rows[at].text).c_str(), -1);
    shown.clear();
    for (const ListRow& row : rows) shown.push_back(row.text);
    GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(entry.inner));
    // Each row's selection is compared and changed only where it differs from the model's
    // LVIS_SELECTED bit.
    for (size_t at = 0; at < rows.size(); ++at) {
      GtkTreePath* path = gtk_tree_path_new_from_indices(int(at), -1);
      const bool want = (rows[at].state & LVIS_SELECTED) != 0;
      if (want != (gtk_tree_selection_path_is_selected(selection, path) != FALSE)) {
        if (want)
          gtk_tree_selection_select_path(selection, path);
        else
          gtk_tree_selection_unselect_path(selection, path);
      }
      gtk_tree_path_free(path);
    }
  }

  // A handle that is neither a shown dialog nor one of its controls is ignored.
  void Update(HWND window) {
    auto dialog = dialogs_.find(window);
    if (dialog != dialogs_.end()) return UpdateDialog(window, dialog->second);
    auto control = controls_.find(window);
    if (control != controls_.end()) UpdateControl(window, control->second);
  }

  // Control entries go first. The window is then destroyed under updating_ so signals emitted
  // during teardown are ignored. Pending events run so the window is gone before this returns.
  void Destroy(HWND dialog) {
    auto found = dialogs_.find(dialog);
    if (found == dialogs_.end()) return;
    for (auto it = controls_.begin(); it != controls_.end();) {
      if (it->second.dialog == dialog)
        it = controls_.erase(it);
      else
        ++it;
    }
    ++updating_;
    gtk_widget_destroy(found->second.window);
    --updating_;
    dialogs_.erase(found);
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  }

 public:
  // Created once and never deleted, so signal handlers can reach it at any time.
  static GtkView& Instance() {
    static GtkView* view = new GtkView;
    return *view;
  }
  // True while the view itself is changing widgets; every handler checks it before reporting a
  // user act.
  bool Updating() const { return updating_ > 0; }
  GtkWidget* WindowOf(HWND dialog) {
    auto found = dialogs_.find(dialog);
    return found == dialogs_.end() ? nullptr : found->second.window;
  }

 private:
  std::map<HWND, DialogWidgets> dialogs_;
  std::map<HWND, ControlWidget> controls_;
  int updating_ = 0;
  int bx_ = 0, by_ = 0;
};

// GTK toggles a check button before "clicked", so the widget is refreshed from the model after
// UserClick.
void GtkView::OnClicked(GtkButton*, gpointer data) {
  if (Instance().Updating()) return;
  UserClick(ControlOf(data));
  // The model decides the check state: a refused click puts the box back.
  Instance().WindowChanged(ControlOf(data));
}

void GtkView::OnScaleChanged(GtkRange* range, gpointer data) {
  // The scale's double value is rounded to the nearest integer, so 41.6 is reported as 42.
  if (!Instance().Updating()) UserDrag(ControlOf(data), int(std::lround(gtk_range_get_value(range))));
}

void GtkView::OnComboChanged(GtkComboBox* combo, gpointer data) {
  int active = gtk_combo_box_get_active(combo);
  // -1, no active item (as after remove_all), is never sent to the model.
  if (!Instance().Updating() && active >= 0) UserChoose(ControlOf(data), active);
}

void GtkView::OnSelectionChanged(GtkTreeSelection* selection, gpointer data) {
  if (Instance().Updating()) return;
  GtkTreeModel* model = nullptr;
  GList* paths = gtk_tree_selection_get_selected_rows(selection, &model);
  std::vector<int> rows;
  // Each path's first index is the row number in the flat list. The model receives the complete
  // current selection each time.
  for (GList* at = paths; at; at = at->next) rows.push_back(gtk_tree_path_get_indices(static_cast<GtkTreePath*>(at->data))[0]);
  g_list_free_full(paths, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
  UserSelectRows(ControlOf(data), rows);
}

gboolean GtkView::OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
  PostMessageA(static_cast<HWND>(data), WM_SYSCOMMAND, SC_CLOSE, 0);  // the close box
  // TRUE stops GTK from destroying the window. It goes only when Destroy runs for the dialog.
  return TRUE;
}

// The dialog manager's keys go to the model as the focused control's key messages (the dialog's when
// no control has the focus): Return, Escape, and Space on a button, which presses it when it comes up.
// Every other key, and Space elsewhere (a list, a drop-down), stays with GTK.
gboolean GtkView::OnKey(GtkWidget*, GdkEventKey* event, gpointer data) {
  HWND dialog = static_cast<HWND>(data);
  // Keys combined with Ctrl or Alt stay with GTK.
  if (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) return FALSE;
  HWND focus = Instance().FocusedControl(dialog);
  UINT key = 0;
  switch (event->keyval) {
    case GDK_KEY_Escape: key = VK_ESCAPE; break;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter: key = VK_RETURN; break;
    case GDK_KEY_space:
    case GDK_KEY_KP_Space:
      if (!focus || !Instance().IsButtonWidget(focus)) return FALSE;
      key = VK_SPACE;
      break;
    default: return FALSE;
  }
  const bool down = event->type == GDK_KEY_PRESS;
  // Releases of Return and Escape are swallowed. Space sends both press and release, so a button
  // acts when the key comes up.
  if (!down && key != VK_SPACE) return TRUE;
  // The release lParam sets the previous-state and transition bits, with a repeat count of 1.
  PostMessageA(focus ? focus : dialog, down ? WM_KEYDOWN : WM_KEYUP, key, down ? 1 : LPARAM(0xC0000001u));
  return TRUE;
}

}  // namespace

DialogView* CurrentDialogView() {
  // Headless there is no view, so ViewOf yields null and the driver uses the model actions.
  if (Backend().IsHeadless()) return nullptr;
  return &GtkView::Instance();
}

unsigned long DialogNativeWindow(HWND dialog) {
  if (Backend().IsHeadless()) return 0;
  return GtkView::Instance().NativeOf(dialog);
}

void* DialogGtkWindow(HWND dialog) {
  // The maps belong to the GTK thread, so callers elsewhere get null.
  if (Backend().IsHeadless() || !IsGtkThread()) return nullptr;
  return GtkView::Instance().WindowOf(dialog);
}

void NoteDialogWindowChanged(HWND window) {
  DialogView* view = CurrentDialogView();
  // Only windows belonging to a dialog are forwarded. Update ignores any without a widget.
  if (view && DialogOfWindow(window)) view->WindowChanged(window);
}

}  // namespace platform
