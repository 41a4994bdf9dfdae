// The preview on an X server: the test starts itself under `xvfb-run`; the child lends X windows of its
// own to the program ("/p <id>") and reads back what the program drew into them, covers and uncovers
// them, then destroys them. The pictures go to build/proof/settings/. Skipped where xvfb-run is missing.
#include <gtest/gtest.h>

// X11 first: the Win32 names come after and do not clash inside this file.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <windows.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <lumivale/paths.h>

#include "engine/core/SystemHelpers.h"
#include "platform/win32/kernel/kernel_child.h"
#include "support/on_path.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#include <stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

using namespace kerneltest;

namespace {

// Path of the settings program; StartProgram converts it to a Windows path and quotes it, so it
// may contain spaces.
const char kProgram[] = LUMIVALE_SETTINGS_EXE;
// Key under HKEY_LOCAL_MACHINE that the child fills before any run: DisableAnalytics set to "1",
// and LogsRootDir pointing at a folder this test reads the program's log from.
const char kQuenvardis[] = "Software\\Quenvardis";

// An RGB picture, three bytes a pixel, top row first.
struct Rgb {
  // Both stay 0 and `values` stays empty when decoding or reading fails; callers check
  // `values.empty()` or the sizes before they compare.
  int width = 0, height = 0;
  // Channels are held as doubles so MeanDifference, Correlation and the bilinear blend need no
  // casts; when filled, the vector holds width * height * 3 values.
  std::vector<double> values;
  // Index is (y * width + x) * 3 + c, with c 0, 1 or 2 for red, green and blue; callers must keep
  // x < width, y < height and c < 3.
  double At(int x, int y, int c) const { return values[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c)]; }
};

// Reads resource 150 of type "JPEGFILE" from this test executable itself, because the module
// handle is null.
Rgb DecodedPicture() {
  HRSRC resource = FindResourceA(nullptr, MAKEINTRESOURCEA(150), "JPEGFILE");
  const BYTE* bytes = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, resource)));
  Rgb picture;
  int components = 0;
  // The last argument 3 makes stb return three channels whatever the file holds; `components`
  // receives the file's own count and is not used.
  stbi_uc* rgb = stbi_load_from_memory(bytes, int(SizeofResource(nullptr, resource)), &picture.width, &picture.height,
                                       &components, 3);
  // Only a successful decode fills `values`, so a failed one leaves an empty picture.
  if (rgb) picture.values.assign(rgb, rgb + size_t(picture.width) * size_t(picture.height) * 3);
  stbi_image_free(rgb);
  return picture;
}

// Copies the picture, then fills row y from source row height - 1 - y; for the 112-row picture,
// row 0 takes row 111 and row 111 takes row 0.
Rgb Flipped(const Rgb& picture) {
  Rgb flipped = picture;
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x)
      for (int c = 0; c < 3; ++c)
        flipped.values[(size_t(y) * size_t(picture.width) + size_t(x)) * 3 + size_t(c)] =
            picture.At(x, picture.height - 1 - y, c);
  return flipped;
}

// The picture stretched to width x height, each target pixel's centre sampled bilinearly between the four
// nearest source pixels, edges clamped.
Rgb Stretched(const Rgb& picture, int width, int height) {
  Rgb out;
  out.width = width;
  out.height = height;
  out.values.resize(size_t(width) * size_t(height) * 3);
  for (int y = 0; y < height; ++y) {
    // Maps the target pixel's centre into source rows and clamps it to [0, height - 1]; for 112 →
    // 200 rows, y = 0 gives 0.5 * 0.56 - 0.5 = -0.22, clamped to 0, and y = 199 gives 111.22,
    // clamped to 111.
    const double sy = std::min(std::max((y + 0.5) * picture.height / height - 0.5, 0.0), picture.height - 1.0);
    // y1 is clamped so the last row pairs with itself; when sy clamps to 111, y0 = y1 = 111 and ay
    // = 0.
    const int y0 = int(sy), y1 = std::min(y0 + 1, picture.height - 1);
    const double ay = sy - y0;
    for (int x = 0; x < width; ++x) {
      // Same mapping across; for 152 → 300 columns, x = 150 gives 150.5 * 152 / 300 - 0.5 ≈ 75.75,
      // so x0 = 75, x1 = 76 and ax ≈ 0.75.
      const double sx = std::min(std::max((x + 0.5) * picture.width / width - 0.5, 0.0), picture.width - 1.0);
      const int x0 = int(sx), x1 = std::min(x0 + 1, picture.width - 1);
      const double ax = sx - x0;
      for (int c = 0; c < 3; ++c) {
        // Blends horizontally within each of the two source rows first, then blends those two
        // results vertically with ay.
        const double top = picture.At(x0, y0, c) * (1 - ax) + picture.At(x1, y0, c) * ax;
        const double bottom = picture.At(x0, y1, c) * (1 - ax) + picture.At(x1, y1, c) * ax;
        out.values[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c)] = top * (1 - ay) + bottom * ay;
      }
    }
  }
  return out;
}

// Mean absolute difference over every channel sample of `a`; `b` must hold at least as many values
// as `a`.
double MeanDifference(const Rgb& a, const Rgb& b) {
  double sum = 0;
  for (size_t i = 0; i < a.values.size(); ++i) sum += std::fabs(a.values[i] - b.values[i]);
  // An empty `a` yields 1e9, so every tolerance test in this file fails for a picture that could
  // not be read.
  return a.values.empty() ? 1e9 : sum / double(a.values.size());
}

// Pearson correlation over all channel samples taken together; it lies between -1 and 1 and
// compares the shown picture with the upright and with the flipped source.
double Correlation(const Rgb& a, const Rgb& b) {
  const double n = double(a.values.size());
  double ma = 0, mb = 0;
  for (size_t i = 0; i < a.values.size(); ++i) ma += a.values[i], mb += b.values[i];
  ma /= n, mb /= n;
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < a.values.size(); ++i) {
    ab += (a.values[i] - ma) * (b.values[i] - mb);
    aa += (a.values[i] - ma) * (a.values[i] - ma);
    bb += (b.values[i] - mb) * (b.values[i] - mb);
  }
  return ab / std::sqrt(aa * bb);
}

// What the X window shows now (empty when it cannot be read).
Rgb Screenshot(Display* display, Window window, int width, int height) {
  Rgb shot;
  // Reads the window's pixels as a ZPixmap over the given rectangle; a null result leaves `shot`
  // empty.
  XImage* image = XGetImage(display, window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
  if (!image) return shot;
  shot.width = width;
  shot.height = height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Red is read from bits 16–23, green from 8–15 and blue from 0–7 of each pixel value.
      const unsigned long pixel = XGetPixel(image, x, y);
      shot.values.push_back(double((pixel >> 16) & 0xFF));
      shot.values.push_back(double((pixel >> 8) & 0xFF));
      shot.values.push_back(double(pixel & 0xFF));
    }
  }
  XDestroyImage(image);
  return shot;
}

// Writes the screenshot as a PNG into the proof folder, creating the folder with `mkdir -p`
// through the shell.
void SaveProof(const Rgb& shot, const std::string& name) {
  const std::string folder = LUMIVALE_PROOF_DIR;
  EXPECT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
  // Each double becomes a byte by conversion; screenshot values are whole numbers 0..255, so
  // nothing is lost.
  std::vector<unsigned char> bytes(shot.values.begin(), shot.values.end());
  EXPECT_TRUE(stbi_write_png((folder + "/" + name).c_str(), shot.width, shot.height, 3, bytes.data(), shot.width * 3));
}

// The first child the program made in `lent`; 0 until there is one.
Window ChildOf(Display* display, Window lent) {
  Window root = 0, parent = 0, *children = nullptr, found = 0;
  unsigned count = 0;
  // XQueryTree lists children in stacking order, bottom first; `found` stays 0 when the query
  // fails or the window has no child yet.
  if (XQueryTree(display, lent, &root, &parent, &children, &count) && count) found = children[0];
  // Frees the list that XQueryTree allocated.
  if (children) XFree(children);
  return found;
}

PROCESS_INFORMATION StartProgram(const std::string& arguments) {
  // CreateProcessA may write into the command line, so it gets the writable buffer of `line`; the
  // quotes keep a path with spaces as one argument.
  std::string line = "\"" + platform::ToWindowsPath(kProgram) + "\" " + arguments;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  // On failure the returned info is all zero, so the caller's check of `hProcess` against null
  // catches it.
  if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) info = {};
  return info;
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Seconds elapsed on the steady clock since `since`, used for the timing limits after a window is
// destroyed or a program is started.
double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Polls what the lent window's child shows until `good` holds (or 10 s pass); the last picture.
template <typename Good>
Rgb WaitForPicture(Display* display, Window lent, int width, int height, Good good) {
  Rgb shot;
  // At most 200 polls 50 ms apart, about 10 s; the program creates its child some time after it
  // starts, so early polls can find none.
  for (int i = 0; i < 200; ++i) {
    if (Window child = ChildOf(display, lent)) {
      shot = Screenshot(display, child, width, height);
      // An empty shot is skipped, so `good` only ever sees a readable picture.
      if (!shot.values.empty() && good(shot)) break;
    }
    usleep(50 * 1000);
  }
  // If `good` never held, this returns the last shot, possibly empty; callers repeat their check
  // on it.
  return shot;
}

}  // namespace

TEST(PreviewX11Child, LentWindows) {
  // IsChild is true only in the copy started by TheProgramPaintsIntoLentXWindows below, which
  // provides the X server.
  if (!IsChild()) GTEST_SKIP() << "runs as a child under xvfb-run";
  ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, kQuenvardis, "DisableAnalytics", "1", true), S_OK);
  const std::string logs = std::string(std::getenv("LUMIVALE_HOME")) + "/preview-logs";
  mkdir(logs.c_str(), 0755);
  ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, kQuenvardis, "LogsRootDir", platform::ToWindowsPath(logs), true), S_OK);
  // With a null name, XOpenDisplay uses DISPLAY, which xvfb-run sets for this process.
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const Window root = DefaultRootWindow(display);
  const unsigned long black = BlackPixel(display, DefaultScreen(display));
  const unsigned long white = WhitePixel(display, DefaultScreen(display));
  const Rgb picture = DecodedPicture();
  ASSERT_EQ(picture.width, 152);
  ASSERT_EQ(picture.height, 112);

  const struct {
    int width, height;
    double tolerance;
  } sizes[] = {{152, 112, 3.0}, {300, 200, 4.0}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    // At the picture's own size the decoded picture itself is the expectation; otherwise the
    // bilinear model from Stretched is.
    const Rgb expected = size.width == picture.width ? picture : Stretched(picture, size.width, size.height);
    const Window lent = XCreateSimpleWindow(display, root, 20, 20, unsigned(size.width), unsigned(size.height), 0,
                                            black, black);
    XMapWindow(display, lent);
    // XSync makes sure the window exists on the server before its id is handed to the program.
    XSync(display, False);
    // The window id is passed in decimal after "/p".
    PROCESS_INFORMATION program = StartProgram("/p " + std::to_string(lent));
    ASSERT_NE(program.hProcess, nullptr);
    const Rgb shown = WaitForPicture(display, lent, size.width, size.height,
                                     [&](const Rgb& shot) { return MeanDifference(shot, expected) < size.tolerance; });
    ASSERT_FALSE(shown.values.empty()) << "the program made no child in the lent window";
    SaveProof(shown, "preview-" + std::to_string(size.width) + "x" + std::to_string(size.height) + ".png");
    EXPECT_LT(MeanDifference(shown, expected), size.tolerance);
    // Only at the picture's own size: a higher correlation with the upright than with the flipped
    // picture shows the rows are not drawn upside down.
    if (size.width == picture.width) {
      EXPECT_GT(Correlation(shown, picture), Correlation(shown, Flipped(picture)));
    }

    // Covered, then uncovered: the program paints the same pixels again (the child keeps no background
    // of its own, so what the cover left there stays until it does).
    const Window cover = XCreateSimpleWindow(display, root, 0, 0, unsigned(size.width + 60), unsigned(size.height + 60),
                                             0, white, white);
    XMapRaised(display, cover);
    XSync(display, False);
    // Keeps the cover mapped for 300 ms before destroying it.
    usleep(300 * 1000);
    XDestroyWindow(display, cover);
    XSync(display, False);
    const Rgb again = WaitForPicture(display, lent, size.width, size.height,
                                     [&](const Rgb& shot) { return shot.values == shown.values; });
    EXPECT_TRUE(again.values == shown.values);

    // The lent window goes: the program ends with 0 within 2 s.
    const auto destroyed = std::chrono::steady_clock::now();
    XDestroyWindow(display, lent);
    XSync(display, False);
    // The program must exit within 2 s after the lent window is destroyed; FinishChild then
    // collects its exit code, which must be 0.
    EXPECT_EQ(WaitForSingleObject(program.hProcess, 2000), WAIT_OBJECT_0) << Seconds(destroyed) << " s";
    EXPECT_EQ(FinishChild(program, 5000), 0u);
  }

  // No window and a number no window has: 0 at once, one line each.
  for (const char* arguments : {"/p 0", "/p 12345678"}) {
    PROCESS_INFORMATION program = StartProgram(arguments);
    ASSERT_NE(program.hProcess, nullptr);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(FinishChild(program, 10000), 0u) << arguments;
    // Elapsed time is measured once FinishChild returns; FinishChild may wait up to 10 s, but the
    // run must end within 5 s.
    EXPECT_LT(Seconds(started), 5.0) << arguments;
    const std::string log = ReadFile(logs + "/Lumivale Settings.log");
    EXPECT_NE(log.find("Preview: "), std::string::npos) << log;
    // The first and last "Preview: " lie at the same offset only when the log holds exactly one
    // such line at that moment.
    EXPECT_EQ(log.find("Preview: "), log.rfind("Preview: ")) << log;
  }
  XCloseDisplay(display);

  // When montage is on PATH, the two proof pictures are placed side by side in
  // preview-contact.png.
  if (OnPath("montage")) {
    const std::string folder = LUMIVALE_PROOF_DIR;
    EXPECT_EQ(std::system(("montage -label '%f' '" + folder + "/preview-152x112.png' '" + folder +
                           "/preview-300x200.png' -tile 2x1 -geometry +8+8 -background gray '" + folder +
                           "/preview-contact.png'")
                              .c_str()),
              0);
  }
}

TEST(PreviewX11, TheProgramPaintsIntoLentXWindows) {
  if (!OnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
  // Runs this same test binary under xvfb-run; -a picks a free server number, and the screen is
  // 640x480 at depth 24; the filter selects only the child test.
  const std::string line = "xvfb-run -a -s \"-screen 0 640x480x24\" \"" + std::string(testenv::SelfPath()) +
                           "\" --gtest_filter=PreviewX11Child.LentWindows";
  // LUMIVALE_WINDOW_BACKEND=x11 is passed in the child's environment.
  PROCESS_INFORMATION child = StartChild(line, {"LUMIVALE_WINDOW_BACKEND=x11"});
  ASSERT_NE(child.hProcess, nullptr);
  // Waits up to 120 s; the child's exit code is its gtest result, so 0 means every check in
  // LentWindows passed.
  EXPECT_EQ(FinishChild(child, 120000), 0u);
}
