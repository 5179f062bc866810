// Screen probe of the UI benchmark (bench/ui/medir.py): starts a program, polls the X screen
// the way a person would see it and types through XTest. Prints one line per measure:
//   PID <pid>                 the program's process (its own process group)
//   MAPA <ms>                 its top-level window mapped
//   COLOR <ms> <rrggbb>       the window's dominant colour changed (every frame seen on the way)
//   TEXTO <ms>                the first frame showing the note's first line (three equal solid
//                             bars: "██████████ ██████████ ██████████")
//   PRIMERA_TECLA <ms>        with --primera-tecla: one key sent as soon as the first line was
//                             drawn, to the first frame that shows it (from the fork)
//   QUIETO                    idle: the driver measures memory, then writes a line on stdin
//   TECLA <ms>                one key to the first frame that shows it
//   RAFAGA <ms>               a burst of keys to the first frame that shows the last one
//   FIN                       the driver writes a line on stdin, the program is killed
// Times from the fork of the program; keys from the key's press.
//
//   sonda [--primera-tecla] [--teclas N] [--rafaga N] [--buscar MARCA | --senal] -- programa args...
// --buscar places the caret with the program's find bar (Ctrl+F, the mark, Enter, Escape, End);
// --senal sends SIGUSR1, on which the baseline window places its caret itself.
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>

static Display* dpy;
static Window raiz;
static XImage* imagen;
static XShmSegmentInfo shm;
static double t0;
static pid_t hijo;

static double ahora(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static void dormir_ms(double ms) {
  if (ms <= 0) return;
  struct timespec t = {(time_t)(ms / 1e3), (long)((ms - (time_t)(ms / 1e3) * 1e3) * 1e6)};
  nanosleep(&t, NULL);
}

static void salir(int codigo) {
  if (hijo > 0) kill(-hijo, SIGKILL);
  exit(codigo);
}

// ---- the window and its frames

typedef struct {
  int x, y, w, h;
} Rect;

static Window ventana;
static Rect zona;  // the window on the screen

// One shared-memory image the size of the area polled; a new area makes a new image.
static Rect captado;
static int ox, oy;  // the image's origin on the screen

static void soltar_imagen(void) {
  if (!imagen) return;
  XShmDetach(dpy, &shm);
  XDestroyImage(imagen);
  shmdt(shm.shmaddr);
  imagen = NULL;
}

static void capturar_zona(Rect r) {
  if (!imagen || r.w != captado.w || r.h != captado.h) {
    soltar_imagen();
    Screen* s = DefaultScreenOfDisplay(dpy);
    imagen = XShmCreateImage(dpy, DefaultVisualOfScreen(s), DefaultDepthOfScreen(s), ZPixmap, NULL, &shm, r.w, r.h);
    shm.shmid = shmget(IPC_PRIVATE, (size_t)imagen->bytes_per_line * imagen->height, IPC_CREAT | 0600);
    shm.shmaddr = imagen->data = shmat(shm.shmid, NULL, 0);
    shm.readOnly = False;
    XShmAttach(dpy, &shm);
    XSync(dpy, False);
    shmctl(shm.shmid, IPC_RMID, NULL);
  }
  captado = r;
  ox = r.x;
  oy = r.y;
  if (!XShmGetImage(dpy, raiz, imagen, r.x, r.y, AllPlanes)) {
    fprintf(stderr, "XShmGetImage falló\n");
    salir(2);
  }
}

static inline uint32_t pixel(int x, int y) {
  return *(uint32_t*)(imagen->data + (size_t)(y - oy) * imagen->bytes_per_line + (size_t)(x - ox) * 4) & 0xffffff;
}

static inline int claro(uint32_t p) {
  int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
  return (r * 299 + g * 587 + b * 114) / 1000 >= 128;
}

static uint32_t color_dominante(void) {
  uint32_t vistos[256];
  int cuentas[256], n = 0;
  for (int i = 0; i < 16; i++)
    for (int j = 0; j < 16; j++) {
      uint32_t p = pixel(zona.x + (2 * i + 1) * zona.w / 32, zona.y + (2 * j + 1) * zona.h / 32);
      int k = 0;
      while (k < n && vistos[k] != p) k++;
      if (k == n) {
        vistos[n] = p;
        cuentas[n++] = 0;
      }
      cuentas[k]++;
    }
  int mejor = 0;
  for (int k = 1; k < n; k++)
    if (cuentas[k] > cuentas[mejor]) mejor = k;
  return vistos[mejor];
}

// Runs of one lightness along a row; finds "bar gap bar gap bar" with equal bars.
typedef struct {
  int x, largo, valor;
} Tramo;

static int tres_barras(int y, int* x0, int* largo, int* valor) {
  Tramo t[4096];
  int n = 0, inicio = zona.x, v = claro(pixel(zona.x, y));
  for (int x = zona.x + 1; x <= zona.x + zona.w && n < 4096; x++) {
    int c = x < zona.x + zona.w ? claro(pixel(x, y)) : !v;
    if (c != v) {
      t[n++] = (Tramo){inicio, x - inicio, v};
      inicio = x;
      v = c;
    }
  }
  for (int i = 1; i + 5 < n; i++) {
    Tramo *a = &t[i], *g1 = &t[i + 1], *b = &t[i + 2], *g2 = &t[i + 3], *c = &t[i + 4];
    if (a->largo < 40 || a->largo > 400) continue;
    if (abs(a->largo - b->largo) > 3 || abs(b->largo - c->largo) > 3) continue;
    if (g1->largo < 2 || g1->largo > a->largo / 3 || abs(g1->largo - g2->largo) > 2) continue;
    *x0 = a->x;
    *largo = a->largo;
    *valor = a->valor;
    return 1;
  }
  return 0;
}

static int barra_x, barra_y, barra_valor;

static int buscar_barra(void) {
  int previo_x = -10, previo_largo = -10, previo_valor = -1, filas = 0;
  for (int y = zona.y; y < zona.y + zona.h; y++) {
    int x, largo, valor;
    if (tres_barras(y, &x, &largo, &valor) && abs(x - previo_x) <= 1 && abs(largo - previo_largo) <= 2 &&
        valor == previo_valor) {
      if (++filas >= 8) {
        barra_x = x;
        barra_y = y - filas + 1;
        barra_valor = valor;
        return 1;
      }
    } else if (tres_barras(y, &x, &largo, &valor)) {
      previo_x = x;
      previo_largo = largo;
      previo_valor = valor;
      filas = 1;
    } else {
      filas = 0;
      previo_x = -10;
    }
  }
  return 0;
}

// The text's area (from the first line's left edge and top) as ink counts per row.
static Rect texto;

static void perfil(int* filas) {
  for (int y = 0; y < texto.h; y++) {
    int n = 0;
    for (int x = 0; x < texto.w; x++) n += claro(pixel(texto.x + x, texto.y + y)) == barra_valor;
    filas[y] = n;
  }
}

// A key shows: several rows changed by more than a caret's width.
static int cambio(const int* a, const int* b, int tolerancia) {
  int filas = 0;
  for (int y = 0; y < texto.h; y++)
    if (abs(a[y] - b[y]) > tolerancia) filas++;
  return filas >= 6;
}

// ---- keys

static void tecla(KeyCode k, int mayus, int control) {
  KeyCode ctl = XKeysymToKeycode(dpy, XK_Control_L), shift = XKeysymToKeycode(dpy, XK_Shift_L);
  if (control) XTestFakeKeyEvent(dpy, ctl, True, CurrentTime);
  if (mayus) XTestFakeKeyEvent(dpy, shift, True, CurrentTime);
  XTestFakeKeyEvent(dpy, k, True, CurrentTime);
  XTestFakeKeyEvent(dpy, k, False, CurrentTime);
  if (mayus) XTestFakeKeyEvent(dpy, shift, False, CurrentTime);
  if (control) XTestFakeKeyEvent(dpy, ctl, False, CurrentTime);
  XFlush(dpy);
}

static void tecla_sym(KeySym s, int control) { tecla(XKeysymToKeycode(dpy, s), 0, control); }

// A free key code that types "█" (one solid cell: a key's ink is easy to see).
static KeyCode tecla_bloque(void) {
  int min, max, por;
  XDisplayKeycodes(dpy, &min, &max);
  KeySym* mapa = XGetKeyboardMapping(dpy, (KeyCode)min, max - min + 1, &por);
  KeyCode libre = 0;
  for (int k = max; k >= min && !libre; k--) {
    int vacia = 1;
    for (int j = 0; j < por; j++)
      if (mapa[(k - min) * por + j] != NoSymbol) vacia = 0;
    if (vacia) libre = (KeyCode)k;
  }
  XFree(mapa);
  if (!libre) {
    fprintf(stderr, "no hay código de tecla libre\n");
    salir(2);
  }
  KeySym bloque[2] = {0x1002588, 0x1002588};
  XChangeKeyboardMapping(dpy, libre, 2, bloque, 1);
  XSync(dpy, False);
  return libre;
}

static void esperar_linea(void) {
  char linea[64];
  if (!fgets(linea, sizeof linea, stdin)) salir(0);
}

int main(int argc, char** argv) {
  int teclas = 0, rafaga = 0, senal = 0, primera = 0;
  const char* marca = NULL;
  int i = 1;
  for (; i < argc && strcmp(argv[i], "--") != 0; i++) {
    if (!strcmp(argv[i], "--teclas") && i + 1 < argc)
      teclas = atoi(argv[++i]);
    else if (!strcmp(argv[i], "--rafaga") && i + 1 < argc)
      rafaga = atoi(argv[++i]);
    else if (!strcmp(argv[i], "--buscar") && i + 1 < argc)
      marca = argv[++i];
    else if (!strcmp(argv[i], "--senal"))
      senal = 1;
    else if (!strcmp(argv[i], "--primera-tecla"))
      primera = 1;
    else
      break;  // an option this probe does not know: refused below, never measured without
  }
  if (i + 1 >= argc || strcmp(argv[i], "--") != 0) {
    fprintf(stderr, "uso: sonda [--primera-tecla] [--teclas N] [--rafaga N] [--buscar MARCA | --senal] -- programa args...\n");
    return 64;  // a usage error, told apart from a failure to measure (2)
  }
  char** programa = &argv[i + 1];
  setvbuf(stdout, NULL, _IOLBF, 0);

  dpy = XOpenDisplay(NULL);
  if (!dpy) return 2;
  raiz = DefaultRootWindow(dpy);
  int sw = DisplayWidth(dpy, DefaultScreen(dpy)), sh = DisplayHeight(dpy, DefaultScreen(dpy));
  XSelectInput(dpy, raiz, SubstructureNotifyMask);
  XSync(dpy, False);
  KeyCode bloque = teclas || rafaga || primera ? tecla_bloque() : 0;
  dormir_ms(100);

  t0 = ahora();
  hijo = fork();
  if (hijo == 0) {
    setsid();
    execvp(programa[0], programa);
    _exit(127);
  }
  printf("PID %d\n", hijo);

  // Start-up: the window mapped, the colours on the way, the first line drawn.
  double limite = t0 + 60000;
  uint32_t ultimo = 0x1000000;
  int hay_texto = 0;
  while (!hay_texto) {
    if (ahora() > limite) {
      printf("SIN_TEXTO\n");
      salir(1);
    }
    while (XPending(dpy)) {
      XEvent e;
      XNextEvent(dpy, &e);
      if (e.type == MapNotify && !ventana && !e.xmap.override_redirect) {
        XWindowAttributes a;
        if (XGetWindowAttributes(dpy, e.xmap.window, &a) && a.width >= 300 && a.height >= 200) {
          ventana = e.xmap.window;
          printf("MAPA %.1f\n", ahora() - t0);
        }
      }
    }
    if (ventana) {
      XWindowAttributes a;
      if (XGetWindowAttributes(dpy, ventana, &a)) {
        zona = (Rect){a.x, a.y, a.width, a.height};
        if (zona.x < 0) zona.x = 0;
        if (zona.y < 0) zona.y = 0;
        if (zona.x + zona.w > sw) zona.w = sw - zona.x;
        if (zona.y + zona.h > sh) zona.h = sh - zona.y;
      }
      double t = ahora() - t0;
      capturar_zona(zona);
      uint32_t c = color_dominante();
      if (c != ultimo) {
        printf("COLOR %.1f %06x\n", t, c);
        ultimo = c;
      }
      if (buscar_barra()) {
        printf("TEXTO %.1f\n", t);
        hay_texto = 1;
      }
    }
    dormir_ms(10);
  }
  // A key typed as soon as the note shows: where the caret starts, so the first line changes.
  if (primera) {
    texto = (Rect){barra_x - 4, barra_y, zona.x + zona.w - 24 - (barra_x - 4), zona.y + zona.h - 40 - barra_y};
    int* antes = calloc(texto.h, sizeof(int));
    int* despues = calloc(texto.h, sizeof(int));
    capturar_zona(texto);
    perfil(antes);
    tecla(bloque, 0, 0);
    double visto = -1;
    while (ahora() < limite) {
      capturar_zona(texto);
      perfil(despues);
      if (cambio(antes, despues, 4)) {
        visto = ahora() - t0;
        break;
      }
      dormir_ms(5);
    }
    printf("PRIMERA_TECLA %.1f\n", visto);
    free(antes);
    free(despues);
  }
  if (!teclas && !rafaga) {
    printf("FIN\n");
    esperar_linea();
    salir(0);
  }
  dormir_ms(2000);
  printf("QUIETO\n");
  esperar_linea();

  // The caret to the mark's line.
  if (marca) {
    tecla_sym(XK_f, 1);
    dormir_ms(400);
    for (const char* p = marca; *p; p++) tecla_sym(XStringToKeysym((char[]){*p, 0}), 0), dormir_ms(20);
    dormir_ms(200);
    tecla_sym(XK_Return, 0);
    dormir_ms(400);
    tecla_sym(XK_Escape, 0);
    dormir_ms(200);
    tecla_sym(XK_End, 0);
  } else if (senal) {
    kill(hijo, SIGUSR1);
  }
  dormir_ms(1500);

  texto = (Rect){barra_x - 4, barra_y, zona.x + zona.w - 24 - (barra_x - 4), zona.y + zona.h - 40 - barra_y};
  int* antes = calloc(texto.h, sizeof(int));
  int* ahora_f = calloc(texto.h, sizeof(int));
  for (int k = 0; k < teclas; k++) {
    double salida = ahora() + 125;
    capturar_zona(texto);
    perfil(antes);
    double enviada = ahora();
    tecla(bloque, 0, 0);
    double visto = -1;
    while (ahora() - enviada < 5000) {
      capturar_zona(texto);
      perfil(ahora_f);
      if (cambio(antes, ahora_f, 4)) {
        visto = ahora() - enviada;
        break;
      }
      dormir_ms(5);
    }
    printf("TECLA %.1f\n", visto);
    dormir_ms(salida - ahora());
  }

  if (rafaga) {
    dormir_ms(1000);
    // The profile of every frame that changed, until the screen has held still for 3 s; the
    // burst is on screen at the first of them that matches the last one.
    int capacidad = 4000, n = 0;
    int* perfiles = malloc((size_t)capacidad * texto.h * sizeof(int));
    double* tiempos = malloc(capacidad * sizeof(double));
    capturar_zona(texto);
    perfil(perfiles);
    tiempos[n++] = 0;
    double enviada = ahora();
    for (int k = 0; k < rafaga; k++) tecla(bloque, 0, 0);
    double quieto_desde = ahora();
    // Until something changed, the screen holding still only means the keys are on their way.
    while (n < capacidad && ahora() - enviada < 180000 && (n < 2 || ahora() - quieto_desde < 3000)) {
      dormir_ms(5);
      capturar_zona(texto);
      double t = ahora() - enviada;
      int* p = &perfiles[(size_t)n * texto.h];
      perfil(p);
      if (cambio(p - texto.h, p, 4)) {
        tiempos[n++] = t;
        quieto_desde = ahora();
      }
    }
    int k = 0;
    while (k < n - 1 && cambio(&perfiles[(size_t)k * texto.h], &perfiles[(size_t)(n - 1) * texto.h], 4)) k++;
    printf("RAFAGA %.1f\n", tiempos[k]);
  }
  printf("FIN\n");
  esperar_linea();
  salir(0);
}
