// The settings and playlist dialogs as GTK windows under Xvfb: each picture (the settings dialog in
// English, German and Russian, the playlist dialog in German and Russian with a track named in the
// letters of each code page, 1252 and 1251) is taken from the X server and kept in
// build/proof/settings/ with a contact sheet. The checks: every widget has its control's rectangle,
// every control draws something inside its rectangle, the space between controls is the background,
// each label's ink is as wide as Pango sets its text in "Sans 8" wrapped at the label, each drop-down
// arrow has ink, and the window carries the translated caption in UTF-8. The settings program owned
// by an X window of another program is transient for it, and a dialog script acts on it through the
// widgets. Under openbox, driven with xdotool as a user would: Return presses the focused button, the
// playlist is owned by the settings dialog and stays above it, a scrolled list keeps the clicked row
// in view, and a name with an umlaut picked in the file chooser reaches the registry in the code page
// (pictures of the playlist too). The test starts itself under `xvfb-run`; skipped where it is missing.
#include <gtest/gtest.h>

// X11 and GTK first: the Win32 names come after and do not clash inside this file.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdk.h>
#include <pango/pango.h>

#include <commctrl.h>
#include <lumivale/dialog_testhooks.h>
#include <lumivale/paths.h>
#include <lumivale/testhooks.h>
#include <windows.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/SystemHelpers.h"
#include "engine/core/Translation.h"
#include "engine/sound/filelist/FileList.h"
#include "platform/win32/kernel/kernel_child.h"
#include "platform/win32/user/dialog_internal.h"
#include "settings/PlaylistDlg.h"
#include "settings/SettingsDlg.h"
#include "settings/SettingsProgram.h"
#include "support/on_path.h"
#include "support/x11_client.h"

WORD GetTranslationResourceId() { return 11; }

namespace {

struct Picture {
  const char* name;      // the proof file's name
  const char* language;  // stored "Language"
  const char* locale;    // LANG of the child (the code page: 1251 for Russian, else 1252)
  int templateId;
  const char* caption;  // UTF-8
  const char* second;   // a second track of the playlist (UTF-8), named in the code page's letters
};
const Picture kPictures[] = {
    {"settings-en", "3: en", "en_US.UTF-8", 2003, "Lumivale 3D Screensaver 1.2 Configuration", nullptr},
    {"settings-de", "3: de", "de_DE.UTF-8", 2003, "Lumivale 3D Screensaver 1.2 \xE2\x80\x93 Einstellungen", nullptr},
    {"settings-ru", "3: ru", "ru_RU.UTF-8", 2003,
     "\xD0\x9D\xD0\xB0\xD1\x81\xD1\x82\xD1\x80\xD0\xBE\xD0\xB9\xD0\xBA\xD0\xB8 Lumivale 3D Screensaver 1.2", nullptr},
    {"playlist-de", "3: de", "de_DE.UTF-8", 162, "Wiedergabeliste", "\xC3\x84pfel.wav"},
    {"playlist-ru", "3: ru", "ru_RU.UTF-8", 162,
     "\xD0\xA1\xD0\xBF\xD0\xB8\xD1\x81\xD0\xBE\xD0\xBA \xD0\xB2\xD0\xBE\xD1\x81\xD0\xBF\xD1\x80\xD0\xBE\xD0\xB8\xD0\xB7\xD0\xB2\xD0\xB5\xD0\xB4\xD0\xB5\xD0\xBD\xD0\xB8\xD1\x8F",
     "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.wav"},
};

using x11client::Utf8Property;

// A control's text in UTF-8.
std::string Utf8Text(HWND window) {
  char ansi[512] = {};
  GetWindowTextA(window, ansi, sizeof ansi);
  WCHAR wide[512] = {};
  const int units = MultiByteToWideChar(CP_ACP, 0, ansi, -1, wide, 512);
  char utf8[1024] = {};
  WideCharToMultiByte(CP_UTF8, 0, wide, units, utf8, sizeof utf8, nullptr, nullptr);
  return utf8;
}

struct Image {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  const unsigned char* At(int x, int y) const { return &rgb[size_t(y * width + x) * 3]; }
  int Luma(int x, int y) const {
    const unsigned char* p = At(x, y);
    return (299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000;
  }
};

Image Grab(Display* display, Window window) {
  Image image;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return image;
  XImage* x = XGetImage(display, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes,
                        ZPixmap);
  if (!x) return image;
  image.width = attributes.width;
  image.height = attributes.height;
  image.rgb.resize(size_t(image.width) * size_t(image.height) * 3);
  for (int y = 0; y < image.height; ++y)
    for (int x0 = 0; x0 < image.width; ++x0) {
      const unsigned long pixel = XGetPixel(x, x0, y);
      unsigned char* p = &image.rgb[size_t(y * image.width + x0) * 3];
      p[0] = (pixel >> 16) & 0xFF;
      p[1] = (pixel >> 8) & 0xFF;
      p[2] = pixel & 0xFF;
    }
  XDestroyImage(x);
  return image;
}

// The ink width of the visible lines of `text` set in "Sans 8" at the screen's resolution and wrapped
// at `width` pixels; lines that start below `height` are cut off by the label.
int PangoInkWidth(const std::string& text, int width, int height) {
  PangoContext* context = gdk_pango_context_get();
  PangoLayout* layout = pango_layout_new(context);
  PangoFontDescription* font = pango_font_description_from_string("Sans 8");
  pango_layout_set_font_description(layout, font);
  pango_layout_set_width(layout, width * PANGO_SCALE);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  pango_layout_set_text(layout, text.c_str(), -1);
  int left = 1 << 30, right = -(1 << 30);
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  do {
    int top = 0, bottom = 0;
    pango_layout_iter_get_line_yrange(iter, &top, &bottom);
    if (top / PANGO_SCALE >= height) break;
    PangoRectangle ink, logical;
    pango_layout_iter_get_line_extents(iter, &ink, &logical);
    pango_extents_to_pixels(&ink, nullptr);
    if (ink.width > 0) {
      left = std::min(left, ink.x);
      right = std::max(right, ink.x + ink.width);
    }
  } while (pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
  pango_font_description_free(font);
  g_object_unref(layout);
  g_object_unref(context);
  return right > left ? right - left : 0;
}

struct Findings {
  int controls = 0, worstOffset = 0, blankControls = 0, offBackground = 0, labels = 0, worstInk = 0;
  int dropDowns = 0, faintestArrow = 1 << 30;  // the least ink found where a drop-down list draws its arrow
  std::string caption, firstFault;
};

void Note(Findings* f, const std::string& fault) {
  if (f->firstFault.empty()) f->firstFault = fault;
}

// Looks at the shown dialog: rectangles, the picture (saved as `name`.png) and the caption.
void Inspect(HWND dialog, const char* name, Findings* f) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return Note(f, "no display");
  const Window window = platform::DialogNativeWindow(dialog);
  POINT origin = {0, 0};
  ClientToScreen(dialog, &origin);
  std::vector<std::pair<HWND, RECT>> controls;
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    RECT want, got = {};
    GetWindowRect(child, &want);
    want = {want.left - origin.x, want.top - origin.y, want.right - origin.x, want.bottom - origin.y};
    for (int i = 0; i < 200 && (platform::DialogWidgetRect(child, &got), got.right - got.left <= 1); ++i) Sleep(5);
    for (LONG d : {got.left - want.left, got.top - want.top, got.right - want.right, got.bottom - want.bottom}) {
      if (std::labs(d) > 1)
        Note(f, "control " + std::to_string(GetDlgCtrlID(child)) + " widget at " + std::to_string(got.left) + "," +
                    std::to_string(got.top) + "-" + std::to_string(got.right) + "," + std::to_string(got.bottom) +
                    ", control at " + std::to_string(want.left) + "," + std::to_string(want.top) + "-" +
                    std::to_string(want.right) + "," + std::to_string(want.bottom));
      f->worstOffset = std::max(f->worstOffset, int(std::labs(d)));
    }
    controls.push_back({child, want});
    ++f->controls;
  }
  // The picture once it stops changing.
  Image image, last;
  for (int i = 0; i < 100; ++i) {
    RECT ignored;
    platform::DialogWidgetRect(GetDlgItem(dialog, IDOK), &ignored);  // lets GTK draw
    image = Grab(display, window);
    if (i > 3 && !image.rgb.empty() && image.rgb == last.rgb) break;
    last = image;
    Sleep(20);
  }
  f->caption = Utf8Property(display, window, "_NET_WM_NAME");
  XCloseDisplay(display);
  if (image.rgb.empty()) return Note(f, "no picture");
  stbi_write_png((std::string(LUMIVALE_PROOF_FOLDER) + "/" + name + ".png").c_str(), image.width, image.height, 3,
                 image.rgb.data(), image.width * 3);

  auto inside = [&](const RECT& r, int x, int y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
  };
  auto betweenControls = [&](int x, int y) {
    for (const auto& control : controls) {
      const RECT& r = control.second;
      if (inside({r.left - 3, r.top - 3, r.right + 3, r.bottom + 3}, x, y)) return false;  // shadows
    }
    return true;
  };
  // The background: the commonest colour between the controls.
  std::map<unsigned, int> counts;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if (betweenControls(x, y)) {
        const unsigned char* p = image.At(x, y);
        ++counts[unsigned(p[0]) << 16 | unsigned(p[1]) << 8 | p[2]];
      }
  if (counts.empty()) return Note(f, "no room between the controls");
  const unsigned background =
      std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
  auto differs = [&](int x, int y, int tolerance) {
    const unsigned char* p = image.At(x, y);
    return std::abs(int(p[0]) - int(background >> 16)) > tolerance ||
           std::abs(int(p[1]) - int((background >> 8) & 0xFF)) > tolerance ||
           std::abs(int(p[2]) - int(background & 0xFF)) > tolerance;
  };

  for (const auto& control : controls) {
    const RECT& r = control.second;
    int low = 255, high = 0;
    for (int y = std::max(0, int(r.top)); y < std::min(image.height, int(r.bottom)); ++y)
      for (int x = std::max(0, int(r.left)); x < std::min(image.width, int(r.right)); ++x) {
        low = std::min(low, image.Luma(x, y));
        high = std::max(high, image.Luma(x, y));
      }
    if (high - low <= 8) {
      ++f->blankControls;
      Note(f, "control " + std::to_string(GetDlgCtrlID(control.first)) + " draws nothing");
    }
    char className[32] = {};
    GetClassNameA(control.first, className, sizeof className);
    if (std::string(className) == "ComboBox") {
      // The arrow sits at the right end of the box: pixels clearly darker than the box's face.
      const int left = std::max(0, int(r.right) - 24), right = std::min(image.width, int(r.right) - 4);
      const int top = std::max(0, int(r.top) + 3), bottom = std::min(image.height, int(r.bottom) - 3);
      int face = 0, ink = 0;
      for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) face = std::max(face, image.Luma(x, y));
      for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) ink += image.Luma(x, y) < face - 50 ? 1 : 0;
      ++f->dropDowns;
      if (ink < f->faintestArrow) f->faintestArrow = ink;
      if (ink < 16) Note(f, "drop-down " + std::to_string(GetDlgCtrlID(control.first)) + ": its arrow has " +
                                std::to_string(ink) + " pixels of ink");
    }
    if (std::string(className) != "Static") continue;
    // The label's ink: the columns where it differs from the background.
    int left = 1 << 30, right = -1;
    for (int y = std::max(0, int(r.top)); y < std::min(image.height, int(r.bottom)); ++y)
      for (int x = std::max(0, int(r.left)); x < std::min(image.width, int(r.right)); ++x)
        if (differs(x, y, 24)) {
          left = std::min(left, x);
          right = std::max(right, x);
        }
    const int measured = right >= left ? right - left + 1 : 0;
    const int expected = PangoInkWidth(Utf8Text(control.first), int(r.right - r.left), int(r.bottom - r.top));
    ++f->labels;
    if (std::abs(measured - expected) > f->worstInk) {
      f->worstInk = std::abs(measured - expected);
      if (f->worstInk > 2)
        Note(f, "label \"" + Utf8Text(control.first) + "\": ink " + std::to_string(measured) + " px, Pango " +
                    std::to_string(expected) + " px");
    }
  }
  // Between the controls: the background.
  for (int y = 2; y < image.height - 2; y += 4)
    for (int x = 2; x < image.width - 2; x += 4) {
      if (betweenControls(x, y) && differs(x, y, 2)) {
        ++f->offBackground;
        Note(f, "point " + std::to_string(x) + "," + std::to_string(y) + " is not the background");
      }
    }
}

#define CHILD_CHECK(condition, code)                                               \
  do {                                                                             \
    if (!(condition)) {                                                            \
      std::fprintf(stderr, "settings x11 child: %s failed (%s)\n", #condition, fault); \
      std::fflush(stderr);                                                         \
      ExitProcess(code);                                                           \
    }                                                                              \
  } while (0)

}  // namespace

TEST(SettingsX11Child, PictureOfOneDialog) {
  if (!kerneltest::IsChild()) GTEST_SKIP() << "runs only as a child process";
  // The picture's index is the last word (xvfb-run's own words come first).
  const std::vector<std::string> args = kerneltest::ChildArgs();
  ASSERT_FALSE(args.empty());
  const size_t index = size_t(std::atoi(args.back().c_str()));
  ASSERT_LT(index, sizeof kPictures / sizeof kPictures[0]);
  const Picture& picture = kPictures[index];
  ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, kSettingsKey, "Language", picture.language, true), S_OK);
  ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, kQuenvardisRootKey, "DisableAnalytics", "1", true), S_OK);
  // Tracks in the playlist, so its picture shows rows; the stored names are in the code page, as the
  // dialog stores them.
  std::string stored;
  for (const char* name : {"Waterfall.ogg", picture.second}) {
    if (!name) continue;
    const std::string track = testenv::Home() + "/" + name;
    std::fclose(std::fopen(track.c_str(), "w"));
    std::string ansi;
    ASSERT_TRUE(platform::AnsiFileName(track, &ansi)) << name;
    stored += ansi + "\n";
  }
  ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, kSettingsKey, "PlayList", stored, true), S_OK);
  Findings findings;
  bool shown = false;
  platform::SetDialogInitHook([&](HWND dialog, int templateId) {
    if (templateId != picture.templateId) return;
    shown = true;
    Inspect(dialog, picture.name, &findings);
    EndDialog(dialog, 0);
  });
  if (picture.templateId == 2003) {
    CSettingsDlg dialog;
    dialog.DoModal(nullptr);
  } else {
    // The settings dialog chose the language before its playlist button opens this one.
    GetTranslationTable()->SetLanguage(GetSiteLanguageCode());
    CPlaylistDlg dialog(kProductTitle);
    dialog.DoModal(nullptr);
  }
  platform::SetDialogInitHook(nullptr);
  const char* fault = findings.firstFault.c_str();
  CHILD_CHECK(shown, 10);
  CHILD_CHECK(findings.controls == (picture.templateId == 2003 ? 31 : 6), 11);
  CHILD_CHECK(findings.worstOffset <= 1, 12);
  CHILD_CHECK(findings.blankControls == 0, 13);
  CHILD_CHECK(findings.offBackground == 0, 14);
  CHILD_CHECK(findings.worstInk <= 2, 15);
  CHILD_CHECK(findings.labels == (picture.templateId == 2003 ? 5 : 0), 16);
  CHILD_CHECK(findings.caption == picture.caption, 17);
  CHILD_CHECK(findings.dropDowns == (picture.templateId == 2003 ? 3 : 0), 18);
  CHILD_CHECK(findings.dropDowns == 0 || findings.faintestArrow >= 16, 19);
  ExitProcess(0);
}

// The settings program with "/c <X window id>": its dialog is transient for that window; closed
// through its close box it saves nothing and ends with 0.
TEST(SettingsX11Child, TheProgramsDialogIsTransientForTheLentOwner) {
  if (!kerneltest::IsChild()) GTEST_SKIP() << "runs only as a child process";
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  Window lender = XCreateSimpleWindow(display, DefaultRootWindow(display), 10, 10, 200, 100, 0, 0, 0);
  XMapWindow(display, lender);
  XSync(display, False);
  std::string commandLine =
      "\"" + platform::ToWindowsPath(LUMIVALE_SETTINGS_EXE) + "\" /c " + std::to_string(static_cast<unsigned long>(lender));
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION program = {};
  ASSERT_TRUE(CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &program));
  // Waits for a viewable window transient for the lender, then closes it as a window manager would.
  bool found = false;
  for (int i = 0; i < 1500 && !found; ++i) {
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    for (unsigned int c = 0; c < count && !found; ++c) {
      Window transientFor = 0;
      XWindowAttributes attributes;
      if (XGetTransientForHint(display, children[c], &transientFor) && transientFor == lender &&
          XGetWindowAttributes(display, children[c], &attributes) && attributes.map_state == IsViewable) {
        found = true;
        x11client::RequestClose(display, children[c]);
      }
    }
    if (children) XFree(children);
    if (!found) Sleep(10);
  }
  const DWORD code = kerneltest::FinishChild(program, 20000);
  XCloseDisplay(display);
  const char* fault = "";
  CHILD_CHECK(found, 20);
  CHILD_CHECK(code == 0, 21);
  ExitProcess(0);
}

// The settings program's "/c" on the display, following a script through the widgets: the changes
// and OK reach the registry.
TEST(SettingsX11Child, TheScriptActsThroughTheWidgetsOfTheProgram) {
  if (!kerneltest::IsChild()) GTEST_SKIP() << "runs only as a child process";
  const char* fault = "";
  for (const char* name : {"DisableSound", "GraphicsQuality", "MusicVolumePercentage", "MonitorAspectRatio"})
    RegRemoveValue(HKEY_LOCAL_MACHINE, kSettingsKey, name, true);
  RegWriteString(HKEY_LOCAL_MACHINE, kSettingsKey, "Language", "3: en", true);  // the script names English items
  setenv("LUMIVALE_DIALOG_SCRIPT",
         "2003: check 1022 0\n2003: check 1073 0\n2003: drag 1044 30\n2003: choose 1058 16:9 (widescreen LCDs)\n"
         "2003: click 1\n",
         1);
  std::string commandLine = "\"" + platform::ToWindowsPath(LUMIVALE_SETTINGS_EXE) + "\" /c";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION program = {};
  ASSERT_TRUE(CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &program));
  CHILD_CHECK(kerneltest::FinishChild(program, 30000) == 0, 30);
  std::map<std::string, std::string> stored;
  for (const char* name : {"DisableSound", "GraphicsQuality", "MusicVolumePercentage", "MonitorAspectRatio"})
    RegReadString(HKEY_LOCAL_MACHINE, kSettingsKey, name, stored[name], true);
  CHILD_CHECK(stored["DisableSound"] == "2: 1", 31);
  CHILD_CHECK(stored["GraphicsQuality"] == "2: 0", 32);
  CHILD_CHECK(stored["MusicVolumePercentage"] == "2: 30", 33);
  CHILD_CHECK(stored["MonitorAspectRatio"] == "2: 2", 34);
  ExitProcess(0);
}

namespace {

// ---- as a user meets them: openbox and xdotool ----

// Looks at `done` until it holds or `ms` pass; the X server, openbox and GTK answer meanwhile.
template <typename Done>
bool WaitFor(Done done, int ms = 5000) {
  for (int waited = 0; waited < ms; waited += 5) {
    if (done()) return true;
    Sleep(5);
  }
  return done();
}

std::vector<unsigned long> WindowList(Display* display, Window window, const char* name) {
  std::vector<unsigned long> list;
  Atom type;
  int format;
  unsigned long items, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 4096, False, XA_WINDOW, &type, &format,
                         &items, &after, &data) == Success &&
      data) {
    const unsigned long* values = reinterpret_cast<const unsigned long*>(data);
    list.assign(values, values + items);
    XFree(data);
  }
  return list;
}

// openbox on the child's display, ended by its id.
class Openbox {
 public:
  explicit Openbox(Display* display) {
    pid_ = fork();
    if (pid_ == 0) {
      execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
      _exit(127);
    }
    ready_ = pid_ > 0 && WaitFor([&] {
               return !WindowList(display, DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK").empty();
             });
  }
  ~Openbox() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  bool Ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

bool Xdo(const std::string& arguments) {
  // xdotool reads the text it types in the locale: a UTF-8 one that every system has.
  return std::system(("LC_ALL=C.UTF-8 xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

// Shown and framed by the window manager.
bool Managed(Display* display, Window window) {
  XWindowAttributes attributes;
  if (!window || !XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return false;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  XQueryTree(display, window, &root, &parent, &children, &count);
  if (children) XFree(children);
  return parent != root;
}

// The window's client area on the screen, as the X server has it.
RECT OnScreen(Display* display, Window window) {
  XWindowAttributes attributes = {};
  XGetWindowAttributes(display, window, &attributes);
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
  return {x, y, x + attributes.width, y + attributes.height};
}

// The X windows of the dialogs, taken by the init hooks on the GTK thread (the drivers' threads do
// not call GTK).
struct Windows {
  std::atomic<HWND> settings{nullptr}, playlist{nullptr};
  std::atomic<unsigned long> settingsWindow{0}, playlistWindow{0};
};

// A point of a control on the screen ("x y" for xdotool) at the fractions of its size: its place in
// its dialog (the widget's, which the picture test holds to one pixel) on the dialog's X window.
std::string At(Display* display, Window window, HWND control, double fx = 0.5, double fy = 0.5) {
  RECT rect = {};
  GetWindowRect(control, &rect);
  POINT origin = {0, 0};
  ClientToScreen(GetParent(control), &origin);
  const RECT shown = OnScreen(display, window);
  return std::to_string(shown.left + rect.left - origin.x + int((rect.right - rect.left) * fx)) + " " +
         std::to_string(shown.top + rect.top - origin.y + int((rect.bottom - rect.top) * fy));
}

// A point between the controls near a dialog's top left corner.
std::string Blank(Display* display, Window window) {
  const RECT shown = OnScreen(display, window);
  return std::to_string(shown.left + 3) + " " + std::to_string(shown.top + 3);
}

int CheckState(HWND control) {
  platform::ControlState state;
  return platform::SnapshotControl(control, &state) ? state.check : -1;
}

int SelectedRow(HWND list, size_t* rows = nullptr) {
  platform::ControlState state;
  if (!platform::SnapshotControl(list, &state)) return -1;
  if (rows) *rows = state.rows.size();
  for (size_t i = 0; i < state.rows.size(); ++i)
    if (state.rows[i].state & LVIS_SELECTED) return int(i);
  return -1;
}

// The dialog's picture once GTK stopped drawing.
Image SettledPicture(Display* display, Window window) {
  Image image, last;
  for (int i = 0; i < 100; ++i) {
    image = Grab(display, window);
    if (i > 1 && image.rgb == last.rgb) break;
    last = image;
    Sleep(20);
  }
  return image;
}

void Keep(const Image& image, const char* name) {
  stbi_write_png((std::string(LUMIVALE_PROOF_FOLDER) + "/" + name + ".png").c_str(), image.width, image.height, 3,
                 image.rgb.data(), image.width * 3);
}

// What a driver thread found; the first fault ends the dialog it drives.
struct Drive {
  Windows windows;
  std::string fault;
  int selected = -1, highlighted = 0;
  bool Check(bool ok, const char* what, HWND dialog) {
    if (!ok && fault.empty()) {
      fault = what;
      EndDialog(dialog, 0);
    }
    return ok;
  }
};

// Untick "Enable sounds", put the focus on `focusId` without clicking it (press, move off, release),
// press Return.
void ReturnOnFocusedButton(int focusId, Drive* drive) {
  Display* display = XOpenDisplay(nullptr);
  HWND dialog = drive->windows.settings;
  const Window window = drive->windows.settingsWindow;
  if (drive->Check(WaitFor([&] { return Managed(display, window); }), "the settings dialog is not shown", dialog) &&
      drive->Check(Xdo("mousemove --sync " + At(display, window, GetDlgItem(dialog, 1022)) + " click 1"), "xdotool",
                   dialog) &&
      drive->Check(WaitFor([&] { return CheckState(GetDlgItem(dialog, 1022)) == BST_UNCHECKED; }),
                   "the click did not untick \"Enable sounds\"", dialog))
    drive->Check(Xdo("mousemove --sync " + At(display, window, GetDlgItem(dialog, focusId)) +
                     " mousedown 1 mousemove --sync " + Blank(display, window) + " mouseup 1 key Return"),
                 "xdotool", dialog);
  XCloseDisplay(display);
}

// The playlist from "Edit Playlist...": transient for the settings dialog, centred over it, above it
// after a click on it; a click in the scrolled list keeps the clicked row in view; "Add..." through
// the file chooser adds a name with an umlaut; OK stores the list; the settings dialog is closed.
void PlaylistAsAUserMeetsIt(const std::string& added, Drive* drive) {
  Display* display = XOpenDisplay(nullptr);
  HWND settings = drive->windows.settings;
  const Window settingsWindow = drive->windows.settingsWindow;
  Window window = 0;
  auto ok = [&](bool condition, const char* what) {
    HWND playlist = drive->windows.playlist;
    return drive->Check(condition, what, playlist ? playlist : settings);
  };
  [&] {
    if (!ok(WaitFor([&] { return Managed(display, settingsWindow); }), "the settings dialog is not shown") ||
        !ok(Xdo("mousemove --sync " + At(display, settingsWindow, GetDlgItem(settings, 4)) + " click 1"), "xdotool") ||
        !ok(WaitFor([&] { return Managed(display, window = drive->windows.playlistWindow); }),
            "the playlist is not shown"))
      return;
    HWND playlist = drive->windows.playlist;
    Window transientFor = 0;
    XGetTransientForHint(display, window, &transientFor);
    if (!ok(transientFor == settingsWindow, "the playlist is not transient for the settings dialog")) return;
    const RECT outer = OnScreen(display, settingsWindow), inner = OnScreen(display, window);
    if (!ok(std::abs((outer.left + outer.right) - (inner.left + inner.right)) / 2 <= 16 &&
                std::abs((outer.top + outer.bottom) - (inner.top + inner.bottom)) / 2 <= 16,
            "the playlist is not centred over the settings dialog"))
      return;
    if (!ok(!IsWindowEnabled(settings), "the settings dialog is enabled under its playlist")) return;
    // A click on the settings dialog leaves the playlist above it.
    if (!ok(Xdo("mousemove --sync " + Blank(display, settingsWindow) + " click 1"), "xdotool")) return;
    auto above = [&] {
      const std::vector<unsigned long> stacking =
          WindowList(display, DefaultRootWindow(display), "_NET_CLIENT_LIST_STACKING");
      const auto under = std::find(stacking.begin(), stacking.end(), settingsWindow);
      const auto over = std::find(stacking.begin(), stacking.end(), window);
      return under != stacking.end() && over != stacking.end() && over > under;
    };
    if (!ok(above() && !WaitFor([&] { return !above(); }, 300),
            "a click on the settings dialog raised it over the playlist"))
      return;
    // Sixty rows scrolled down, then a click on the middle of the list.
    HWND list = GetDlgItem(playlist, 1053);
    const std::string middle = At(display, window, list);
    if (!ok(Xdo("mousemove --sync " + middle + " click --repeat 12 --delay 20 5 sleep 0.2 click 1"), "xdotool") ||
        !ok(WaitFor([&] { return SelectedRow(list) >= 0; }), "the click selected no row"))
      return;
    drive->selected = SelectedRow(list);
    const Image image = SettledPicture(display, window);
    Keep(image, "playlist-scrolled");
    RECT rect = {};
    GetWindowRect(list, &rect);
    POINT origin = {0, 0};
    ClientToScreen(playlist, &origin);
    const int y = (rect.top + rect.bottom) / 2 - origin.y;
    for (int dy = -2; dy <= 2; ++dy)
      for (int x = rect.left - origin.x + 4; x < rect.right - origin.x - 20 && y + dy < image.height; ++x) {
        const unsigned char* p = image.At(x, y + dy);
        drive->highlighted += int(p[2]) - int(p[0]) > 80 ? 1 : 0;  // the selection's blue
      }
    // "Add..." and the file chooser: the path typed into its location.
    Window chooser = 0;
    if (!ok(Xdo("mousemove --sync " + At(display, window, GetDlgItem(playlist, 1054)) + " click 1"), "xdotool") ||
        !ok(WaitFor([&] {
              Window root = 0, parent = 0, *children = nullptr;
              unsigned int count = 0;
              XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
              bool shown = false;
              for (unsigned int c = 0; c < count && !shown; ++c) {
                Window* inside = nullptr;
                unsigned int n = 0;
                XQueryTree(display, children[c], &root, &parent, &inside, &n);
                for (unsigned int i = 0; i < n && !shown; ++i) {
                  shown = Utf8Property(display, inside[i], "_NET_WM_NAME") == "Open" && Managed(display, inside[i]);
                  if (shown) chooser = inside[i];
                }
                if (inside) XFree(inside);
              }
              if (children) XFree(children);
              return shown;
            }),
            "the file chooser is not shown") ||
        !ok(Xdo("key --clearmodifiers ctrl+l"), "xdotool") ||
        !ok(Xdo("type --delay 5 '" + added.substr(0, added.rfind('/') + 1) + "'") && Xdo("key Return"), "xdotool"))
      return;
    // The folder holds the one file, which the chooser's location completes; then "Open", at the
    // chooser's bottom right.
    const RECT shown = OnScreen(display, chooser);
    if (!ok(Xdo("sleep 0.3 mousemove --sync " + std::to_string(shown.right - 50) + " " +
                std::to_string(shown.bottom - 24) + " click 1"),
            "xdotool"))
      return;
    size_t rows = 0;
    if (!ok(WaitFor([&] { return SelectedRow(list, &rows), rows == 61; }), "the chosen file was not added")) return;
    // The added row at the end of the list, scrolled to.
    ok(Xdo("mousemove --sync " + middle + " click --repeat 30 --delay 10 5"), "xdotool");
    Keep(SettledPicture(display, window), "playlist-added");
    ok(Xdo("mousemove --sync " + At(display, window, GetDlgItem(playlist, IDOK)) + " click 1"), "xdotool");
  }();
  // The settings dialog closes through its close box, which saves nothing.
  if (WaitFor([&] {
        HWND playlist = drive->windows.playlist;
        return !playlist || !IsWindow(playlist);
      }) &&
      Managed(display, settingsWindow))
    x11client::RequestClose(display, settingsWindow);
  else
    EndDialog(settings, 0);
  XCloseDisplay(display);
}

// The settings dialog, once; the quit message its end posts is taken, so that the next one runs.
void RunSettingsDialog() {
  {
    CSettingsDlg dialog;
    dialog.DoModal(nullptr);
  }
  platform::SetDialogInitHook(nullptr);
  MSG msg;
  while (PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
}

// Keeps the dialogs' X windows for the drivers and starts the driver with the settings dialog.
void HookFor(Drive* drive, std::thread* driver, std::function<void()> drive_) {
  platform::SetDialogInitHook([=](HWND dialog, int templateId) {
    if (templateId == 162) {
      drive->windows.playlistWindow = platform::DialogNativeWindow(dialog);
      drive->windows.playlist = dialog;
    }
    if (templateId != 2003) return;
    drive->windows.settingsWindow = platform::DialogNativeWindow(dialog);
    drive->windows.settings = dialog;
    *driver = std::thread(drive_);
  });
}

}  // namespace

TEST(SettingsX11Child, AsAUserMeetsThemUnderOpenbox) {
  if (!kerneltest::IsChild()) GTEST_SKIP() << "runs only as a child process";
  XInitThreads();
  const char* fault = "";
  Display* display = XOpenDisplay(nullptr);
  CHILD_CHECK(display != nullptr, 40);
  Openbox openbox(display);
  CHILD_CHECK(openbox.Ready(), 41);
  platform::SetAnsiCodePage(1252);
  RegWriteString(HKEY_LOCAL_MACHINE, kSettingsKey, "Language", "3: en", true);
  RegWriteString(HKEY_LOCAL_MACHINE, kQuenvardisRootKey, "DisableAnalytics", "1", true);
  RegWriteString(HKEY_LOCAL_MACHINE, kSettingsKey, "UsePlaylist", "2: 1", true);
  RegWriteString(HKEY_LOCAL_MACHINE, kSettingsKey, "DisableMusic", "2: 0", true);

  // Return with the focus on Cancel saves nothing; on OK it saves.
  const struct {
    int focus;
    const char* saved;
  } keyCases[] = {{IDCANCEL, "(none)"}, {IDOK, "2: 1"}};
  for (const auto& c : keyCases) {
    RegRemoveValue(HKEY_LOCAL_MACHINE, kSettingsKey, "DisableSound", true);
    Drive drive;
    std::thread driver;
    HookFor(&drive, &driver, [&] { ReturnOnFocusedButton(c.focus, &drive); });
    RunSettingsDialog();
    if (driver.joinable()) driver.join();
    std::string saved = "(none)";
    RegReadString(HKEY_LOCAL_MACHINE, kSettingsKey, "DisableSound", saved, true);
    fault = drive.fault.c_str();
    CHILD_CHECK(drive.fault.empty(), 42);
    fault = c.saved;
    CHILD_CHECK(saved == c.saved, 43);
  }

  // The playlist: sixty stored tracks and a file with an umlaut to add.
  const std::string music = testenv::Home() + "/music";
  std::filesystem::create_directories(music);
  std::string stored;
  for (int i = 0; i < 60; ++i) {
    const std::string track = music + "/track-" + std::to_string(10 + i) + ".ogg";
    std::fclose(std::fopen(track.c_str(), "w"));
    stored += platform::ToWindowsPath(track) + "\n";
  }
  // In a folder of its own, so that the chooser shows it alone (xdotool types letters beyond ASCII
  // unreliably: the user picks it from the list).
  std::filesystem::create_directories(music + "/new");
  const std::string apple = music + "/new/\xC3\x84pfel.wav";
  std::fclose(std::fopen(apple.c_str(), "w"));
  RegWriteString(HKEY_LOCAL_MACHINE, kSettingsKey, "PlayList", stored, true);
  RegRemoveValue(HKEY_LOCAL_MACHINE, kSettingsKey, "DisableSound", true);
  Drive drive;
  std::thread driver;
  HookFor(&drive, &driver, [&] { PlaylistAsAUserMeetsIt(apple, &drive); });
  RunSettingsDialog();
  if (driver.joinable()) driver.join();
  fault = drive.fault.c_str();
  CHILD_CHECK(drive.fault.empty(), 44);
  fault = "the clicked row";
  CHILD_CHECK(drive.selected >= 15, 45);       // the list was scrolled to the middle
  CHILD_CHECK(drive.highlighted >= 40, 46);    // and the clicked row is still in view
  std::string after;
  RegReadString(HKEY_LOCAL_MACHINE, kSettingsKey, "PlayList", after, true);
  std::string ansi;
  CHILD_CHECK(platform::AnsiFileName(apple, &ansi), 47);
  fault = after.c_str();
  CHILD_CHECK(after == stored + ansi + "\n", 48);
  CHILD_CHECK(ansi.find("\xC4pfel.wav") != std::string::npos, 49);
  FileList played;
  ParseFileList(played, "", after, nullptr);  // what the player makes of it
  CHILD_CHECK(played.size() == 61 && played.back() == ansi, 50);
  std::string disableSound = "(none)";
  RegReadString(HKEY_LOCAL_MACHINE, kSettingsKey, "DisableSound", disableSound, true);
  CHILD_CHECK(disableSound == "(none)", 51);  // the settings dialog was closed, not confirmed
  XCloseDisplay(display);
  ExitProcess(0);
}

TEST(SettingsX11, TheDialogsUnderXvfb) {
  if (!OnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
  std::filesystem::create_directories(LUMIVALE_PROOF_FOLDER);
  auto runChild = [](const std::string& test, const std::string& args, const char* locale) {
    const std::string line = "xvfb-run -a -s \"-screen 0 1280x1024x24\" \"" + std::string(testenv::SelfPath()) +
                             "\" --gtest_filter=" + test + (args.empty() ? "" : " " + args);
    PROCESS_INFORMATION child = kerneltest::StartChild(
        line, {"LUMIVALE_WINDOW_BACKEND=x11", "NO_AT_BRIDGE=1", "GDK_SCALE=1", "LC_ALL=", "LC_CTYPE=",
               std::string("LANG=") + locale});
    EXPECT_NE(child.hProcess, nullptr);
    return child.hProcess ? kerneltest::FinishChild(child, 60000) : DWORD(STILL_ACTIVE);
  };
  std::string sheet = "montage";
  for (size_t i = 0; i < sizeof kPictures / sizeof kPictures[0]; ++i) {
    EXPECT_EQ(runChild("SettingsX11Child.PictureOfOneDialog", std::to_string(i), kPictures[i].locale), 0u)
        << kPictures[i].name;
    sheet += std::string(" '") + LUMIVALE_PROOF_FOLDER + "/" + kPictures[i].name + ".png'";
  }
  EXPECT_EQ(runChild("SettingsX11Child.TheProgramsDialogIsTransientForTheLentOwner", "", "en_US.UTF-8"), 0u);
  EXPECT_EQ(runChild("SettingsX11Child.TheScriptActsThroughTheWidgetsOfTheProgram", "", "en_US.UTF-8"), 0u);
  if (OnPath("openbox") && OnPath("xdotool")) {
    EXPECT_EQ(runChild("SettingsX11Child.AsAUserMeetsThemUnderOpenbox", "", "en_US.UTF-8"), 0u);
    for (const char* name : {"playlist-scrolled", "playlist-added"})
      sheet += std::string(" '") + LUMIVALE_PROOF_FOLDER + "/" + name + ".png'";
  } else {
    ADD_FAILURE() << "openbox and xdotool are needed (scripts/setup.sh installs them)";
  }
  if (OnPath("montage")) {
    sheet += std::string(" -tile 2x -geometry +4+4 '") + LUMIVALE_PROOF_FOLDER + "/contact.png'";
    EXPECT_EQ(std::system(sheet.c_str()), 0) << sheet;
  }
}
