// GetOpenFileNameA on a display: a GtkFileChooserDialog on the GTK thread that picks existing files,
// with one filter per pair of the caller's filter text (patterns split at ';', matched without regard
// to case) and the first filter selected.
#include "platform/win32/user/dialog_internal.h"
#include "platform/win32/user/window_backend.h"

#include <gtk/gtk.h>

#include <cctype>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace platform {
namespace {

// A glob that matches `pattern` in any letter case ("*.mp3" -> "*.[mM][pP]3").
std::string Caseless(const std::string& pattern) {
  std::string glob;
  for (unsigned char c : pattern) {
    if (std::isalpha(c)) {
      glob += '[';
      glob += char(std::tolower(c));
      glob += char(std::toupper(c));
      glob += ']';
    } else {
      glob += char(c);
    }
  }
  return glob;
}

void AddFilters(GtkFileChooser* chooser, const char* filter) {
  GtkFileFilter* first = nullptr;
  // Pairs of texts, each zero-ended, ended by an empty text.
  while (filter && *filter) {
    const char* name = filter;
    const char* patterns = name + strlen(name) + 1;
    if (!*patterns) break;
    GtkFileFilter* entry = gtk_file_filter_new();
    gtk_file_filter_set_name(entry, AnsiToUtf8(name).c_str());
    std::stringstream split(patterns);
    std::string pattern;
    while (std::getline(split, pattern, ';')) {
      size_t first_ = pattern.find_first_not_of(' ');
      if (first_ == std::string::npos) continue;
      gtk_file_filter_add_pattern(entry, Caseless(pattern.substr(first_)).c_str());
    }
    gtk_file_chooser_add_filter(chooser, entry);
    if (!first) first = entry;
    filter = patterns + strlen(patterns) + 1;
  }
  if (first) gtk_file_chooser_set_filter(chooser, first);
}

}  // namespace

bool ChooseFilesWithGtk(const OPENFILENAMEA& ofn, std::vector<std::string>* paths) {
  bool started = RunOnGtkThread([&] {
    HWND ownerDialog = ofn.hwndOwner && IsWindow(ofn.hwndOwner) ? DialogOfWindow(ofn.hwndOwner) : nullptr;
    GtkWindow* parent = ownerDialog ? static_cast<GtkWindow*>(DialogGtkWindow(ownerDialog)) : nullptr;
    std::string title = ofn.lpstrTitle ? AnsiToUtf8(ofn.lpstrTitle) : "Open";
    GtkWidget* chooser = gtk_file_chooser_dialog_new(title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
                                                     GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_window_set_modal(GTK_WINDOW(chooser), TRUE);
    // Return on a typed name opens it, as a user expects of an open-file dialog.
    gtk_dialog_set_default_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), (ofn.Flags & OFN_ALLOWMULTISELECT) != 0);
    AddFilters(GTK_FILE_CHOOSER(chooser), ofn.lpstrFilter);
    if (gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
      GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(chooser));
      for (GSList* at = files; at; at = at->next) {
        paths->push_back(static_cast<const char*>(at->data));
        g_free(at->data);
      }
      g_slist_free(files);
    }
    gtk_widget_destroy(chooser);
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  });
  return started;
}

}  // namespace platform
