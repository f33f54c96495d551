/* Key to sound, measured from outside: in the viewer's quiz (its window on
 * an X display, its sound going to SDL's disk audio driver, whose file is
 * written unbuffered: unbuffered_disk.c), types four answers, then the
 * fifth answer's letter, waits, and presses Enter, which ends the quiz and
 * starts the cue "alright.wav"; times how long until the first frame that
 * is not silent reaches the device's file (polled every 0.1 ms). The music
 * must be silent (the benchmark zeroes the module's samples), so the cue's
 * is the first sound. Escape then leaves the result, and the next round
 * waits for the cue to end. Starts at the competition menu, the quiz's
 * entry first. Prints the median, the 95th and 99th percentiles and the
 * largest delay in milliseconds, and the presses over 40 ms.
 *
 *   cuelatency WINDOW_ID DISK_FILE COUNT
 */
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static double NowMs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static void SleepMs(double ms) {
  struct timespec t = {(time_t)(ms / 1000), (long)((ms - (time_t)(ms / 1000) * 1000) * 1e6)};
  nanosleep(&t, NULL);
}

static int Compare(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return x < y ? -1 : x > y;
}

static Display* d;

static void Key(KeySym sym) {
  const KeyCode code = XKeysymToKeycode(d, sym);
  XTestFakeKeyEvent(d, code, True, 0);
  XTestFakeKeyEvent(d, code, False, 0);
  XFlush(d);
}

/* Reads what the device wrote since the last call; true when any of it is
 * not silence. */
static int fd;
static int HeardSomething(void) {
  static unsigned char buf[65536];
  int heard = 0;
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return heard;
    for (ssize_t i = 0; i < n && !heard; ++i) heard = buf[i] != 0;
  }
}

/* Waits until the device has written nothing but silence for `ms`. */
static void WaitForQuiet(double ms) {
  double quietSince = NowMs();
  const double giveUp = quietSince + 10000;
  while (NowMs() - quietSince < ms && NowMs() < giveUp) {
    if (HeardSomething()) quietSince = NowMs();
    SleepMs(1);
  }
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s WINDOW_ID DISK_FILE COUNT\n", argv[0]);
    return 2;
  }
  d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "cuelatency: no X display\n");
    return 1;
  }
  const Window w = (Window)strtoul(argv[1], NULL, 0);
  fd = open(argv[2], O_RDONLY);
  const int count = atoi(argv[3]);
  if (fd < 0 || count <= 0) {
    fprintf(stderr, "cuelatency: no such file, or no count\n");
    return 1;
  }
  XRaiseWindow(d, w);
  XSetInputFocus(d, w, RevertToParent, CurrentTime);
  XSync(d, False);
  double* delays = malloc(sizeof(double) * (size_t)count);
  int measured = 0, missed = 0, over = 0;
  srand(4);
  for (int i = 0; i < count; ++i) {
    WaitForQuiet(300);
    Key(XK_Home);
    Key(XK_Return);
    SleepMs(400);
    for (int k = 0; k < 4; ++k) {
      Key(XK_a);
      Key(XK_Return);
      SleepMs(60);
    }
    Key(XK_a);
    /* Anywhere in the program's frame and the device's callback. */
    SleepMs(150 + rand() % 100);
    if (HeardSomething()) {
      ++missed; /* not silent: the music is not muted */
      Key(XK_Return);
      SleepMs(300);
      Key(XK_Escape);
      continue;
    }
    const double t0 = NowMs();
    Key(XK_Return);
    double t1 = -1;
    while (NowMs() - t0 < 500) {
      if (HeardSomething()) {
        t1 = NowMs();
        break;
      }
      SleepMs(0.1);
    }
    if (t1 < 0) {
      ++missed;
    } else {
      delays[measured++] = t1 - t0;
      over += t1 - t0 > 40;
    }
    SleepMs(200);
    Key(XK_Escape); /* leaves the result */
    SleepMs(300);
  }
  if (measured == 0) {
    fprintf(stderr, "cuelatency: no cue was heard\n");
    return 1;
  }
  qsort(delays, (size_t)measured, sizeof(double), Compare);
  printf("median %.1f p95 %.1f p99 %.1f max %.1f over-40 %d missed %d of %d\n", delays[measured / 2],
         delays[(measured * 95 + 99) / 100 - 1], delays[(measured * 99 + 99) / 100 - 1], delays[measured - 1], over,
         missed, count);
  return 0;
}
