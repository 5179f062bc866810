/*
 * Unpacks a brotli-compressed ustar archive as a stream, without holding the whole archive in
 * memory. desempacar reads the package in pieces, decompresses each one and feeds the output to a
 * Lector, which keeps its place in the archive between calls and writes files below the target
 * folder's descriptor. An empty text means success all the way up, and the first non-empty one
 * stops the work. Folders are synced after the archive has proved complete, while each file is
 * synced as it is closed.
 */
#include "paquete.h"

#include <brotli/decode.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "escritura.h"

namespace plugins::paquete {
namespace {

constexpr std::size_t kBloque = 512;
// Compared with the running sum of the sizes the headers declare, so an oversized package is
// refused before the file that passes the limit is created.
constexpr unsigned long long kTopeTotal = 2ULL * 1024 * 1024 * 1024;
// Counts folder entries as well as files; the empty blocks at the end are not counted.
constexpr int kTopeEntradas = 20000;

// Sole owner of a descriptor, closed on every way out. Copying is deleted because two owners would
// close the same number twice; -1 means it holds nothing.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// A ustar text field that fills its whole width has no closing NUL, so the length is bounded by
// largo.
std::string campo(const unsigned char* h, std::size_t desde, std::size_t largo) {
  const char* p = reinterpret_cast<const char*>(h + desde);
  return std::string(p, strnlen(p, largo));
}

// Accepts leading spaces, at least one octal digit, then nothing but spaces or NULs up to the end
// of the field. "0000644" followed by a NUL gives 6*64 + 4*8 + 4 = 420. A field without digits is
// refused, not read as zero.
bool octal(const unsigned char* h, std::size_t desde, std::size_t largo, unsigned long long& valor) {
  valor = 0;
  std::size_t i = desde;
  const std::size_t fin = desde + largo;
  while (i < fin && h[i] == ' ') ++i;
  bool alguno = false;
  for (; i < fin && h[i] >= '0' && h[i] <= '7'; ++i) {
    // Tested before the multiplication by 8, which would otherwise push the top three bits out of
    // the value.
    if (valor > (~0ULL >> 3)) return false;
    valor = valor * 8 + (h[i] - '0');
    alguno = true;
  }
  for (; i < fin; ++i)
    if (h[i] != ' ' && h[i] != '\0') return false;
  return alguno;
}

bool suma_valida(const unsigned char* h) {
  unsigned long long dada = 0;
  if (!octal(h, 148, 8, dada)) return false;
  unsigned long long suma = 0;
  // The checksum counts its own eight bytes as spaces, since they were not filled in when it was
  // worked out. A block of zeros would thus add up to 8 * 32 = 256.
  for (std::size_t i = 0; i < kBloque; ++i) suma += (i >= 148 && i < 156) ? ' ' : h[i];
  return suma == dada;
}

// The name's components, or empty when the name may not be unpacked.
std::vector<std::string> componentes(const std::string& nombre) {
  // Empty and "." parts are dropped, so "./a//b/" gives a and b. One ".." anywhere discards the
  // whole name, even where it would not climb out, as in "a/../b".
  std::vector<std::string> partes;
  if (nombre.empty() || nombre.front() == '/') return {};
  std::size_t i = 0;
  while (i <= nombre.size()) {
    std::size_t fin = nombre.find('/', i);
    if (fin == std::string::npos) fin = nombre.size();
    std::string parte = nombre.substr(i, fin - i);
    if (parte == "..") return {};
    if (!parte.empty() && parte != ".") partes.push_back(std::move(parte));
    i = fin + 1;
  }
  return partes;
}

// Opens (creating when asked) the folder of each component in turn, never through a link.
int abrir_carpeta(int raiz, const std::vector<std::string>& partes, std::size_t cuantas, bool crear) {
  // Works on a duplicate so that the loop can close each folder once the next is open, while raiz
  // stays open for its owner. A failed dup skips the loop and comes back as -1. The caller owns
  // the descriptor returned.
  int actual = ::dup(raiz);
  for (std::size_t i = 0; i < cuantas && actual >= 0; ++i) {
    // A name that already exists is accepted here because the openat below still refuses it if it
    // is a link or not a folder.
    if (crear && ::mkdirat(actual, partes[i].c_str(), 0755) != 0 && errno != EEXIST) {
      ::close(actual);
      return -1;
    }
    const int siguiente =
        ::openat(actual, partes[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(actual);
    actual = siguiente;
  }
  return actual;
}

// The ustar reader fed with the decompressed bytes.
class Lector {
 public:
  // The descriptor is borrowed: it must stay open as long as the reader is in use, and it is not
  // closed here.
  explicit Lector(int raiz) : raiz_(raiz) {}

  // Takes a piece of any length, cut at any point. Each turn of the loop belongs to one of three
  // states: after the end, inside a file's data and padding, or collecting a header. An error text
  // is final; the caller must not feed more.
  std::string dar(const unsigned char* datos, std::size_t n) {
    while (n > 0) {
      if (terminado_) {
        // Only zero padding may follow the end of the archive.
        for (std::size_t i = 0; i < n; ++i)
          if (datos[i] != 0) return "data after the end of the archive";
        return {};
      }
      if (quedan_ > 0 || relleno_ > 0) {
        // Data and padding are consumed together, but just the data part is written. With 100
        // bytes and 412 of padding left and a large piece at hand, tomar is 512 and de_archivo is
        // 100.
        const std::size_t tomar =
            static_cast<std::size_t>(std::min<unsigned long long>(n, quedan_ + relleno_));
        const std::size_t de_archivo = static_cast<std::size_t>(std::min<unsigned long long>(tomar, quedan_));
        const std::string_view trozo(reinterpret_cast<const char*>(datos), de_archivo);
        if (de_archivo > 0 && base::escribir_todo(archivo_.get(), trozo) != 0)
          return "a file cannot be written";
        quedan_ -= de_archivo;
        relleno_ -= (tomar - de_archivo);
        datos += tomar;
        n -= tomar;
        // The file is closed as soon as its data is complete, even if the padding arrives in a
        // later piece. The descriptor test keeps that later turn from closing it again.
        if (quedan_ == 0 && archivo_.get() >= 0) {
          if (auto e = cerrar_archivo(); !e.empty()) return e;
        }
        continue;
      }
      // A header may be split between two pieces, so it gathers in cabecera_ until all 512 bytes
      // are there.
      const std::size_t tomar = std::min(n, kBloque - cabecera_.size());
      cabecera_.insert(cabecera_.end(), datos, datos + tomar);
      datos += tomar;
      n -= tomar;
      if (cabecera_.size() == kBloque) {
        if (auto e = cabecera(); !e.empty()) return e;
        cabecera_.clear();
      }
    }
    return {};
  }

  std::string final() {
    // To be asked once the last byte has been fed. An archive that stops between entries looks
    // whole to dar, and the missing end mark is what gives it away.
    if (!terminado_ || quedan_ > 0 || archivo_.get() >= 0) return "the archive is cut short";
    return {};
  }

 private:
  std::string cabecera() {
    const unsigned char* h = cabecera_.data();
    bool vacio = true;
    for (unsigned char c : cabecera_) vacio = vacio && c == 0;
    if (vacio) {
      // Two empty blocks in a row mark the end of the archive.
      if (++ceros_ == 2) terminado_ = true;
      return {};
    }
    if (ceros_ > 0) return "a lone empty block inside the archive";
    // The signature and checksum are checked before any other field is used. From here on a wrong
    // value means a badly made entry, not a foreign file format.
    if (std::memcmp(h + 257, "ustar", 5) != 0 || !suma_valida(h)) return "not a ustar archive";
    if (++entradas_ > kTopeEntradas) return "too many entries";
    std::string nombre = campo(h, 0, 100);
    const std::string prefijo = campo(h, 345, 155);
    // ustar splits a long name in two: prefix "a/b" and name "c.txt" stand for "a/b/c.txt".
    if (!prefijo.empty()) nombre = prefijo + "/" + nombre;
    const auto partes = componentes(nombre);
    const char tipo = static_cast<char>(h[156]);
    unsigned long long modo = 0;
    unsigned long long tam = 0;
    if (!octal(h, 100, 8, modo) || !octal(h, 124, 12, tam)) return "a bad entry header";
    if (partes.empty()) {
      // The archive's own root folder ("./") is the target itself.
      if (tipo == '5' && tam == 0 && nombre.find("..") == std::string::npos && nombre.front() != '/')
        return {};
      return "an entry name that leaves the folder: " + nombre;
    }
    if (tipo == '5') {
      if (tam != 0) return "a folder with data";
      // Opened just to make sure the folder exists; the descriptor closes at the end of this
      // block. Folders get 0755 less the umask, whatever mode the header gives.
      Fd carpeta(abrir_carpeta(raiz_, partes, partes.size(), true));
      if (carpeta.get() < 0) return "a folder cannot be made: " + nombre;
      return {};
    }
    if (tipo != '0' && tipo != '\0') return "an entry that is neither a file nor a folder: " + nombre;
    // The sum cannot overflow: twelve octal digits stay below 2^36, and total_ was within the
    // limit before this entry.
    total_ += tam;
    if (total_ > kTopeTotal) return "the package unpacks too large";
    // Makes the parent folders too, so an archive need not list a folder before the files in it.
    Fd carpeta(abrir_carpeta(raiz_, partes, partes.size() - 1, true));
    if (carpeta.get() < 0) return "a folder cannot be made for " + nombre;
    // Any execute bit gives 0755, so 0700 becomes 0755 and 0600 becomes 0644; set-user-ID and
    // similar bits are lost. The fchmod below is needed because the umask cuts down the mode
    // passed to openat.
    const mode_t permisos = (modo & 0111) ? 0755 : 0644;
    // O_EXCL makes a name that appears twice an error instead of overwriting the first file.
    archivo_.reset(::openat(carpeta.get(), partes.back().c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permisos));
    if (archivo_.get() < 0) return "a file cannot be created: " + nombre;
    (void)::fchmod(archivo_.get(), permisos);
    quedan_ = tam;
    // Data is padded to a full block: 1000 bytes leave 488 in the last one, so 24 follow. The
    // outer remainder turns 512 into 0 for sizes such as 1024 that fill their blocks exactly.
    relleno_ = (kBloque - tam % kBloque) % kBloque;
    // An empty file has no data for dar to write, so it must be closed here.
    if (quedan_ == 0) return cerrar_archivo();
    return {};
  }

  std::string cerrar_archivo() {
    if (::fsync(archivo_.get()) != 0) return "a file cannot be synced";
    archivo_.reset(-1);
    return {};
  }

  int raiz_;
  std::vector<unsigned char> cabecera_;
  Fd archivo_;
  // When quedan_ and relleno_ are both zero, the next byte belongs to a header.
  unsigned long long quedan_ = 0;
  unsigned long long relleno_ = 0;
  unsigned long long total_ = 0;
  int entradas_ = 0;
  int ceros_ = 0;
  bool terminado_ = false;
};

// Every folder of the unpacked tree to disk, so the entries survive a crash after the swap.
void sincronizar_arbol(const std::filesystem::path& raiz) {
  // The recursive iterator does not yield its starting folder, so the root is synced on its own.
  base::sincronizar_carpeta(raiz.string());
  std::error_code e;
  for (std::filesystem::recursive_directory_iterator it(raiz, e), fin; !e && it != fin; it.increment(e))
    if (it->is_directory(e) && !it->is_symlink(e)) base::sincronizar_carpeta(it->path().string());
}

}  // namespace

// O_NOFOLLOW refuses a package or a target whose last component is a link. Entries are then opened
// relative to the target's descriptor, not by path.
std::string desempacar(const std::filesystem::path& paquete, const std::filesystem::path& destino) {
  Fd entrada(::open(paquete.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (entrada.get() < 0) return "the package cannot be read";
  Fd raiz(::open(destino.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (raiz.get() < 0) return "the target folder cannot be opened";
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decodificador(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!decodificador) return "no memory for the decoder";
  Lector lector(raiz.get());
  std::vector<unsigned char> dentro(1 << 16);
  std::vector<unsigned char> fuera(1 << 16);
  BrotliDecoderResult estado = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
  for (;;) {
    ssize_t leidos = 0;
    // Input is read just when the decoder has used up all it had, so dentro is never overwritten
    // while bytes in it are still waiting.
    if (estado == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) {
      do {
        leidos = ::read(entrada.get(), dentro.data(), dentro.size());
      } while (leidos < 0 && errno == EINTR);
      if (leidos < 0) return "the package cannot be read";
      // The file ended while the decoder still wanted input, so the stream is incomplete.
      if (leidos == 0) return "the package is cut short";
    }
    std::size_t disponible = static_cast<std::size_t>(leidos);
    const unsigned char* siguiente = dentro.data();
    // Each pass starts with an empty output buffer and hands on what was produced, which is
    // fuera.size() - libre bytes. The loop goes on while output is pending, so a small input that
    // expands greatly is drained in pieces of at most 64 KiB.
    do {
      std::size_t libre = fuera.size();
      unsigned char* salida = fuera.data();
      estado = BrotliDecoderDecompressStream(decodificador.get(), &disponible, &siguiente, &libre, &salida,
                                             nullptr);
      if (estado == BROTLI_DECODER_RESULT_ERROR) return "the package is not a brotli stream";
      if (auto e = lector.dar(fuera.data(), fuera.size() - libre); !e.empty()) return e;
    } while (estado == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT ||
             (estado == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && disponible > 0));
    if (estado == BROTLI_DECODER_RESULT_SUCCESS) {
      if (disponible > 0) return "data after the end of the package";
      char resto = 0;
      // The stream may end exactly at the end of the buffer, so one more byte is asked for to see
      // that the file ends there too.
      if (::read(entrada.get(), &resto, 1) != 0) return "data after the end of the package";
      if (auto e = lector.final(); !e.empty()) return e;
      sincronizar_arbol(destino);
      return {};
    }
  }
}

}  // namespace plugins::paquete
