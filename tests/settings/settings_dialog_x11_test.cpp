// The settings and playlist dialogs as GTK windows under Xvfb: each picture (the settings dialog in
// English, German and Russian, the playlist dialog in German) is taken from the X server and kept in
// build/proof/settings/ with a contact sheet. The checks: every widget has its control's rectangle,
// every control draws something inside its rectangle, the space between controls is the background,
// each label's ink is as wide as Pango sets its text in "Sans 8" wrapped at the label, and the window
// carries the translated caption in UTF-8. The settings program owned by an X window of another
// program is transient for it, and a dialog script acts on it through the widgets. The test starts itself under `xvfb-run`; skipped where it is missing.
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
  const char* locale;    // LANG of the child (the code page)
  int templateId;
  const char* caption;  // UTF-8
};
const Picture kPictures[] = {
    {"settings-en", "3: en", "en_US.UTF-8", 2003, "Lumivale 3D Screensaver 1.2 Configuration"},
    {"settings-de", "3: de", "de_DE.UTF-8", 2003, "Lumivale 3D Screensaver 1.2 \xE2\x80\x93 Einstellungen"},
    {"settings-ru", "3: ru", "ru_RU.UTF-8", 2003,
     "\xD0\x9D\xD0\xB0\xD1\x81\xD1\x82\xD1\x80\xD0\xBE\xD0\xB9\xD0\xBA\xD0\xB8 Lumivale 3D Screensaver 1.2"},
    {"playlist-de", "3: de", "de_DE.UTF-8", 162, "Wiedergabeliste"},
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
  // One track in the playlist, so its picture shows a row.
  const std::string track = testenv::Home() + "/Waterfall.ogg";
  std::fclose(std::fopen(track.c_str(), "w"));
  ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, kSettingsKey, "PlayList", platform::ToWindowsPath(track) + "\n", true),
            S_OK);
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
  if (OnPath("montage")) {
    sheet += std::string(" -tile 2x -geometry +4+4 '") + LUMIVALE_PROOF_FOLDER + "/contact.png'";
    EXPECT_EQ(std::system(sheet.c_str()), 0) << sheet;
  }
}
