// Writes the busy benchmark module to the file named on the command line:
// the music of the whole-viewer benchmark when the issue ships none.
#include <cstdio>
#include <fstream>

#include "bench/busy_module.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qb_bench_module FILE\n");
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary);
  out << qbbench::BusyModule();
  return out.good() ? 0 : 1;
}
