/* Key to screen, measured from outside: presses a key in a window through
 * the X server's test extension and times how long until the window's
 * pixels change, as the X server holds them. Alternates two keys (which
 * must each change the picture, like Down and Up in a menu), waits a random
 * 150-350 ms between presses (so that presses fall anywhere in the
 * program's frame), and prints the median, the 95th percentile and the
 * largest delay in milliseconds.
 *
 *   keylatency WINDOW_ID KEY_A KEY_B COUNT
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double NowMs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static int Compare(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return x < y ? -1 : x > y;
}

/* A strip down the window at three quarters of its width, all of its
 * height: the main menu's bar moving up or down changes it. One request, so
 * it can be asked often. */
static size_t Sample(Display* d, Window w, int width, int height, unsigned char* out) {
  XImage* strip = XGetImage(d, w, width * 3 / 4 - 8, 0, 16, (unsigned)height, AllPlanes, ZPixmap);
  if (!strip) return 0;
  const size_t bytes = (size_t)strip->bytes_per_line * (size_t)height;
  memcpy(out, strip->data, bytes);
  XDestroyImage(strip);
  return bytes;
}

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: %s WINDOW_ID KEY_A KEY_B COUNT\n", argv[0]);
    return 2;
  }
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "keylatency: no X display\n");
    return 1;
  }
  const Window w = (Window)strtoul(argv[1], NULL, 0);
  const KeyCode keys[2] = {XKeysymToKeycode(d, XStringToKeysym(argv[2])), XKeysymToKeycode(d, XStringToKeysym(argv[3]))};
  const int count = atoi(argv[4]);
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a) || !keys[0] || !keys[1] || count <= 0) {
    fprintf(stderr, "keylatency: no such window or key\n");
    return 1;
  }
  /* The test extension types into the window that has the focus. */
  XRaiseWindow(d, w);
  XSetInputFocus(d, w, RevertToParent, CurrentTime);
  XSync(d, False);
  const size_t most = 16 * 4 * (size_t)a.height * 2;
  unsigned char* before = malloc(most);
  unsigned char* now = malloc(most);
  double* delays = malloc(sizeof(double) * (size_t)count);
  int measured = 0, missed = 0;
  srand(4);
  for (int i = 0; i < count; ++i) {
    const double pause = 150 + rand() % 200;
    const double until = NowMs() + pause;
    while (NowMs() < until) {
      struct timespec t = {0, 2000000};
      nanosleep(&t, NULL);
    }
    const size_t n = Sample(d, w, a.width, a.height, before);
    const double t0 = NowMs();
    XTestFakeKeyEvent(d, keys[i % 2], True, 0);
    XTestFakeKeyEvent(d, keys[i % 2], False, 0);
    XFlush(d);
    double t1 = -1;
    while (NowMs() - t0 < 500) {
      if (Sample(d, w, a.width, a.height, now) != n || memcmp(before, now, n) != 0) {
        t1 = NowMs();
        break;
      }
    }
    if (t1 < 0)
      ++missed;
    else
      delays[measured++] = t1 - t0;
  }
  if (measured == 0) {
    fprintf(stderr, "keylatency: the window never changed\n");
    return 1;
  }
  qsort(delays, (size_t)measured, sizeof(double), Compare);
  printf("median %.1f p95 %.1f max %.1f missed %d of %d\n", delays[measured / 2],
         delays[(measured * 95 + 99) / 100 - 1], delays[measured - 1], missed, count);
  return 0;
}
