/* Preloaded into the viewer by bench/viewer/window_bench.sh: the file that
 * SDL's disk audio driver writes (SDL_DISKAUDIOFILE) is opened unbuffered,
 * so each callback's frames reach the file as the callback hands them over,
 * as a real device would take them, instead of a few callbacks at a time
 * when the C library's buffer fills. Every other file is left alone. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef FILE* (*OpenFile)(const char*, const char*);

static FILE* Unbuffered(FILE* f, const char* path) {
  const char* disk = getenv("SDL_DISKAUDIOFILE");
  if (f && disk && strcmp(path, disk) == 0) setvbuf(f, NULL, _IONBF, 0);
  return f;
}

FILE* fopen(const char* path, const char* mode) {
  static OpenFile real;
  if (!real) *(void**)&real = dlsym(RTLD_NEXT, "fopen");
  return Unbuffered(real(path, mode), path);
}

FILE* fopen64(const char* path, const char* mode) {
  static OpenFile real;
  if (!real) *(void**)&real = dlsym(RTLD_NEXT, "fopen64");
  return Unbuffered(real(path, mode), path);
}
