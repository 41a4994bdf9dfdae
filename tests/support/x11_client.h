// What X11 tests do as another client of the server: read a text property, ask a window to close as
// a window manager does, measure a screen image, keep one as a proof picture.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include <string>

namespace x11client {

// The property's bytes as text (UTF8_STRING or STRING), empty when it is not set.
inline std::string Utf8Property(Display* display, Window window, const char* name) {
  Atom type;
  int format;
  unsigned long items, after;
  unsigned char* data = nullptr;
  std::string value;
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1024, False, AnyPropertyType, &type,
                         &format, &items, &after, &data) == Success &&
      data) {
    value.assign(reinterpret_cast<char*>(data), items);
    XFree(data);
  }
  return value;
}

// WM_PROTOCOLS / WM_DELETE_WINDOW, sent and flushed.
inline void RequestClose(Display* display, Window window) {
  XEvent close = {};
  close.xclient.type = ClientMessage;
  close.xclient.window = window;
  close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
  close.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &close);
  XFlush(display);
}

// Luma figures (0 to 1) of an image's pixels, and how many of them are not `expected` (0xRRGGBB).
struct ImageFigures {
  double lumaMean = -1.0, lumaDeviation = -1.0;
  long otherPixels = -1;
};

inline ImageFigures FiguresOf(XImage* image, unsigned long expected = 0xFFFFFFFFul) {
  ImageFigures figures;
  if (!image) return figures;
  double sum = 0.0, squares = 0.0;
  figures.otherPixels = 0;
  for (int y = 0; y < image->height; ++y)
    for (int x = 0; x < image->width; ++x) {
      const unsigned long p = XGetPixel(image, x, y) & 0xFFFFFF;
      const double l = (0.299 * double(p >> 16) + 0.587 * double((p >> 8) & 255) + 0.114 * double(p & 255)) / 255.0;
      sum += l;
      squares += l * l;
      if (p != expected) ++figures.otherPixels;
    }
  const double count = double(image->width) * double(image->height);
  figures.lumaMean = sum / count;
  figures.lumaDeviation = std::sqrt(std::max(0.0, squares / count - figures.lumaMean * figures.lumaMean));
  return figures;
}

// The image as `name`.png in `folder` (through a PPM and ImageMagick's convert), and a contact sheet
// of the folder's pictures.
inline void KeepPicture(XImage* image, const std::string& folder, const std::string& name) {
  std::system(("mkdir -p '" + folder + "'").c_str());
  const std::string ppm = folder + "/" + name + ".ppm";
  {
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n" << image->width << " " << image->height << "\n255\n";
    for (int y = 0; y < image->height; ++y)
      for (int x = 0; x < image->width; ++x) {
        const unsigned long p = XGetPixel(image, x, y);
        const char rgb[3] = {char((p >> 16) & 255), char((p >> 8) & 255), char(p & 255)};
        out.write(rgb, 3);
      }
  }
  std::system(("convert '" + ppm + "' '" + folder + "/" + name + ".png' && rm -f '" + ppm + "'").c_str());
  std::system(("cd '" + folder + "' && command -v montage >/dev/null && montage -label '%t' -pointsize 14 " +
               "-geometry 640x360+4+4 $(ls *.png | grep -v contact | sort) contact-sheet.jpg >/dev/null 2>&1")
                  .c_str());
}

}  // namespace x11client
