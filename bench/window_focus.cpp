/*
 * Finds the viewable top-level window of a process on an X display, reads its place there, and
 * gives it the input focus or takes the focus away. One connection, opened by the constructor and
 * closed by the destructor, serves all calls. The id from window_of is what bounds_of and focus
 * take. focus and unfocus need an open connection, so ok() has to hold first.
 */
#include "window_focus.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace korvel::bench {

WindowFocus::WindowFocus() : display_(XOpenDisplay(nullptr)) {}

WindowFocus::~WindowFocus() {
  if (display_ != nullptr) {
    XCloseDisplay(display_);
  }
}

unsigned long WindowFocus::window_of(pid_t pid) const {
  if (display_ == nullptr) {
    return 0;
  }
  const Atom pid_atom = XInternAtom(display_, "_NET_WM_PID", True);
  if (pid_atom == None) {
    return 0;
  }
  Window root_return = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display_, DefaultRootWindow(display_), &root_return, &parent, &children, &count) ==
      0) {
    return 0;
  }
  Window found = 0;
  for (unsigned int i = 0; i < count && found == 0; ++i) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* value = nullptr;
    // Xlib hands over format 32 items as longs, even where a long has 64 bits, hence the cast to
    // unsigned long below.
    if (XGetWindowProperty(display_, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type,
                           &format, &items, &after, &value) == Success &&
        value != nullptr && items == 1 && format == 32) {
      XWindowAttributes attributes;
      // GTK's hidden leader window carries the process id too; only the shown one counts.
      if (*reinterpret_cast<unsigned long*>(value) == static_cast<unsigned long>(pid) &&
          XGetWindowAttributes(display_, children[i], &attributes) != 0 &&
          attributes.map_state == IsViewable) {
        found = children[i];
      }
    }
    if (value != nullptr) {
      XFree(value);
    }
  }
  if (children != nullptr) {
    XFree(children);
  }
  return found;
}

WindowBounds WindowFocus::bounds_of(unsigned long window) const {
  XWindowAttributes attributes;
  if (display_ == nullptr || XGetWindowAttributes(display_, window, &attributes) == 0) {
    return {};
  }
  int x = 0;
  int y = 0;
  Window child = 0;
  // The position in the attributes is relative to the parent, so the window's own corner is
  // translated to the root instead.
  XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
  return {x, y, attributes.width, attributes.height};
}

void WindowFocus::focus(unsigned long window) {
  XSetInputFocus(display_, window, RevertToParent, CurrentTime);
  // Sends the buffered request and waits until the server has processed it.
  XSync(display_, False);
}

void WindowFocus::unfocus() {
  XSetInputFocus(display_, None, RevertToNone, CurrentTime);
  XSync(display_, False);
}

}  // namespace korvel::bench
