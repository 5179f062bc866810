#pragma once
// What the file-system plugin's parts share (fs_ops.cpp runs the actions): the descriptor owner,
// the path pieces and the confinement below a folder (fs_rutas.cpp), the special-file and size
// rules (fs_especiales.cpp), reading (fs_lectura.cpp), writing (fs_escritura.cpp), listing and
// link status (fs_listado.cpp), moving, removing and copying (fs_mover.cpp).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fs_ops.h"

namespace plugins::fs::interno {

using nlohmann::json;

inline constexpr const char* kNoUtf8 = "stream did not contain valid UTF-8";
inline constexpr const char* kNoRegular = "not a regular file";

struct Descriptor {
  int fd = -1;
  explicit Descriptor(int f) : fd(f) {}
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int soltar() {
    int f = fd;
    fd = -1;
    return f;
  }
};

// ---- paths (fs_rutas.cpp)

std::vector<std::string_view> partes(std::string_view ruta);
std::string padre(const std::string& normalizada);
std::string ultimo(const std::string& normalizada);
std::string unir(const std::string& carpeta, const std::string& nombre);
bool real_existente(const std::string& ruta, std::string& salida);
bool dentro_de(const std::string& ruta, const std::string& carpeta);

// A path confined to a folder: the folder opened without following a link in its last place,
// then every segment below it opened without following links, so a link or a file on the way
// fails ("(os error 40)" / "(os error 20)") instead of being crossed. `carpeta` is the folder
// holding the last segment, `nombre` that segment ("." for the folder itself).
struct Confinada {
  Descriptor carpeta{-1};
  std::string nombre;
};

// `seguir_dentro`: the folder itself may be a link (a notes folder granted in both forms); only
// what lies below it is walked without following links.
bool confinar(const std::string& dentro, const std::string& ruta, Confinada& c, std::string& error,
              bool seguir_dentro = false);

// Where a write lands: a folder descriptor and a name in it. Below a confining folder the folder
// was reached without crossing a link; elsewhere it is the path as it stands (AT_FDCWD).
struct Lugar {
  Descriptor carpeta{-1};
  std::string nombre;
  int fd() const { return carpeta.fd < 0 ? AT_FDCWD : carpeta.fd; }
};

// The place of a write below the confining folder `raiz` (none: the path as it stands).
bool lugar_de(const std::string& normalizada, const std::optional<std::string>& raiz, Lugar& l,
              std::string& error);

// ---- the special-file and size rules (fs_especiales.cpp)

// Opens a file to read it from its start: the open never waits (a named pipe opens at once and is
// then refused, a socket fails to open, a device never becomes the app's terminal) and only a
// regular file passes; `tamano` is its size.
Respuesta abrir_regular(int carpeta, const std::string& ruta, bool sin_enlace, Descriptor& f,
                        std::uint64_t& tamano);

// ---- reading (fs_lectura.cpp)

Respuesta leer_todo(int carpeta, const std::string& ruta, bool sin_enlace, std::string& bytes);

// ---- writing (fs_escritura.cpp)

// What goes into a new file: it writes everything to the descriptor and answers 0 or an errno.
using Escritor = std::function<int(int fd)>;

Respuesta crear_nuevo_en(int carpeta, const std::string& nombre, const Escritor& escribir);
Respuesta crear_nuevo_en(int carpeta, const std::string& nombre, std::string_view bytes);
Respuesta reemplazar_en(int carpeta, const std::string& nombre, std::string_view bytes);
Respuesta crear_nuevo(const std::string& ruta, std::string_view bytes);
Respuesta reemplazar(const std::string& ruta, std::string_view bytes);
Respuesta reemplazar_confinado(const std::string& raiz, Lugar& l, const std::string& normalizada,
                               std::string_view bytes);
Respuesta crear_carpetas(const std::string& ruta);
Respuesta crear_carpetas_confinado(const std::string& raiz, const std::string& ruta);

// ---- listing and link status (fs_listado.cpp)

Respuesta info_sin_seguir(int carpeta, const std::string& ruta);
Respuesta listar(int carpeta, const std::string& ruta, bool sin_enlace, bool con_estado = false);

// ---- moving, removing and copying (fs_mover.cpp)

Respuesta renombrar_en(int de, const std::string& desde, int a, const std::string& hacia);
Respuesta quitar_en(int carpeta, const std::string& nombre);
Respuesta copiar_archivo(const std::string& desde, Lugar& hacia);

}  // namespace plugins::fs::interno
