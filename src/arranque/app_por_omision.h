#pragma once
// One-time registration as the default app for Markdown and plain text.
//
// Once per application-data folder: the report file `app-por-omision.txt` is created first and
// exclusively, so a registration that failed is not tried again until the file is deleted. The
// report names the content types as the desktop knows them ("text/markdown", "text/plain") and
// each handler by its application id (the installed .desktop file's name without ".desktop").

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace app_por_omision {

// Starts the thread "app-por-omision" and returns at once.
void al_arrancar(const std::filesystem::path& carpeta_datos, const std::string& bundle_id);

inline constexpr const char* kArchivo = "app-por-omision.txt";
inline constexpr const char* kTipos[] = {"text/markdown", "text/plain"};

// Status of a refused change when the platform gave no usable code of its own.
inline constexpr int kFallaSinCodigo = -2;

// What the registration needs of the system.
class Sistema {
 public:
  virtual ~Sistema() = default;
  // Makes the application the default for the content type. 0 when accepted, else a non-zero
  // status (-1 when the type or the identifier cannot be handed to the system at all).
  virtual int poner(const std::string& tipo, const std::string& bundle_id) = 0;
  // The application id of the current default for the content type, or none.
  virtual std::optional<std::string> cual(const std::string& tipo) = 0;
};

// Loads the system; none when the platform offers no way to change the default app.
using Abrir = std::function<std::unique_ptr<Sistema>()>;

// The handler as the report writes it: ASCII letters, digits, "-", "." and "_" only; "ninguna"
// when there is none or it is longer than 255 bytes.
std::string manejador(const std::optional<std::string>& id);

// The registration over a system: the report text, or none when nothing was done (already done
// before, or the report cannot be created).
std::optional<std::string> una_vez(const std::filesystem::path& carpeta, const std::string& bundle_id,
                                   const Abrir& abrir);

// The GIO system: the installed .desktop file "<bundle id>.desktop" is made the default.
std::unique_ptr<Sistema> abrir_gio();

}  // namespace app_por_omision
