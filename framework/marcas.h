#pragma once
// Start-up timing marks: with TARVO_MARCAS set, `marca("nombre")` writes "MARCA <ms> <nombre>" on
// standard error, in milliseconds since the process was forked (the kernel's start time, 10 ms
// steps, then the boot clock). Without the variable it costs one cached check.
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace marco {

inline double ms_desde_el_inicio() {
  static const double inicio = [] {
    double r = 0;
    if (std::FILE* f = std::fopen("/proc/self/stat", "r")) {
      char buf[1024] = {};
      const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
      std::fclose(f);
      buf[n] = '\0';
      if (const char* p = std::strrchr(buf, ')')) {
        // Field 22 (starttime) counted from the state, field 3.
        unsigned long long t = 0;
        int campo = 3;
        for (const char* q = p + 2; *q && campo <= 22; ++q)
          if (*q == ' ' && ++campo == 22) t = std::strtoull(q + 1, nullptr, 10);
        r = static_cast<double>(t) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
      }
    }
    return r;
  }();
  timespec t{};
  clock_gettime(CLOCK_BOOTTIME, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6 - inicio;
}

inline bool marcas_activas() {
  static const bool activas = std::getenv("TARVO_MARCAS") != nullptr;
  return activas;
}

inline void marca(const char* nombre) {
  if (!marcas_activas()) return;
  std::fprintf(stderr, "MARCA %7.1f %s\n", ms_desde_el_inicio(), nombre);
}

}  // namespace marco
