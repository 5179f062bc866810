// Linux side of the default-app registration: GIO's default applications (mimeapps.list) with the
// installed "<bundle id>.desktop" file.
#include "app_por_omision_linux.h"

#include <gio/gdesktopappinfo.h>
#include <pthread.h>

#include <thread>

#include "app_por_omision.h"
#include "glib_ptr.h"

namespace app_por_omision {
namespace {

using base::GPtr;

bool texto_valido(const std::string& s) {
  // The NUL search is needed because g_utf8_validate with length -1 stops at the first NUL, and
  // c_str() would later hand GIO a shortened text.
  return !s.empty() && s.find('\0') == std::string::npos && g_utf8_validate(s.data(), -1, nullptr);
}

class Gio final : public Sistema {
 public:
  int poner(const std::string& tipo, const std::string& bundle_id) override {
    if (!texto_valido(tipo) || !texto_valido(bundle_id)) return -1;
    const std::string id = bundle_id + ".desktop";
    // The result is null when no such file can be loaded, and the status returned then is
    // non-zero, so it cannot read as accepted.
    GPtr<GDesktopAppInfo> app(g_desktop_app_info_new(id.c_str()));
    // The .desktop file is not installed: the desktop does not know the application.
    if (!app) return G_IO_ERROR_NOT_FOUND;
    base::GFallo error;
    const gboolean ok =
        g_app_info_set_as_default_for_type(G_APP_INFO(app.get()), tipo.c_str(), base::salida(error));
    return estado_gio(ok, error.get());
  }

  std::optional<std::string> cual(const std::string& tipo) override {
    if (!texto_valido(tipo)) return std::nullopt;
    GPtr<GAppInfo> app(g_app_info_get_default_for_type(tipo.c_str(), FALSE));
    if (!app) return std::nullopt;
    // The id belongs to app, so it is copied into nombre before app is released.
    const char* id = g_app_info_get_id(app.get());
    if (id == nullptr) return std::nullopt;
    std::string nombre = id;
    constexpr std::string_view sufijo = ".desktop";
    // Strictly longer, so a bare ".desktop" is not cut down to an empty name.
    if (nombre.size() > sufijo.size() && nombre.ends_with(sufijo))
      nombre.resize(nombre.size() - sufijo.size());
    return nombre;
  }
};

}  // namespace

int estado_gio(gboolean aceptado, const GError* error) {
  // An error counts as failure even when the call returned TRUE: TRUE with an error of code 0
  // gives kFallaSinCodigo.
  if (aceptado && error == nullptr) return 0;
  if (error != nullptr && error->code != 0) return error->code;
  return kFallaSinCodigo;
}

std::unique_ptr<Sistema> abrir_gio() { return std::make_unique<Gio>(); }

void al_arrancar(const std::filesystem::path& carpeta_datos, const std::string& bundle_id) {
  try {
    // Both values are captured by copy, since the detached thread may outlive the caller's
    // strings.
    std::thread([carpeta_datos, bundle_id] {
      pthread_setname_np(pthread_self(), "app-por-omision");
      (void)una_vez(carpeta_datos, bundle_id, abrir_gio);
    }).detach();
  } catch (const std::system_error&) {
    // No thread, no registration: start-up goes on.
  }
}

}  // namespace app_por_omision
