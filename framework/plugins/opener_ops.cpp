/*
 * Turns two page commands into launches of the desktop's default handler. Each command checks its
 * arguments first and calls the injected Lanzar last, so a refused request starts nothing. Web
 * addresses are passed on as the caller wrote them, while a path is passed on as a file URI built
 * from its resolved form. Failures travel back as text inside the answer.
 */
#include "opener_ops.h"

#include <sys/stat.h>

#include <cerrno>

#include "glib_ptr.h"

namespace plugins::opener {
namespace {

// The order of the tests matters: indexing a const json object by a key it lacks is undefined, so
// contains must come before the lookup. On false, valor keeps what it held.
bool texto_arg(const nlohmann::json& args, const char* clave, std::string& valor) {
  if (!args.is_object() || !args.contains(clave) || !args[clave].is_string()) return false;
  valor = args[clave].get<std::string>();
  return true;
}

}  // namespace

bool lanzar_con_gio(const std::string& uri, std::string& error) {
  GError* e = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &e)) return true;
  error = e ? e->message : "no application opens it";
  // g_clear_error accepts a null pointer, so the case without a GError needs no branch of its own.
  g_clear_error(&e);
  return false;
}

bool en_carpeta_de_adjuntos(const std::string& normalizada) {
  size_t ultimo = normalizada.rfind('/');
  if (ultimo == std::string::npos) return false;
  // Starts at 1 to step over the leading slash. For "/home/a/Nota_files/x.png" the last slash is
  // at 18, so home, a and Nota_files are looked at and the answer is true; for "/home/a/x_files"
  // the final component is left out and the answer is false.
  size_t i = 1;
  while (i < ultimo) {
    size_t fin = normalizada.find('/', i);
    if (fin == std::string::npos || fin > ultimo) fin = ultimo;
    std::string_view parte = std::string_view(normalizada).substr(i, fin - i);
    // The size must exceed 6, so a folder called just "_files" does not count.
    if (parte.size() > 6 && parte.substr(parte.size() - 6) == "_files") return true;
    i = fin + 1;
  }
  return false;
}

Respuesta open_url(const nlohmann::json& args, const Lanzar& lanzar) {
  std::string url;
  if (!texto_arg(args, "url", url)) return Respuesta::falla("invalid args `url` for command `open_url`");
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return Respuesta::falla("not a web address");
  base::GFallo e;
  base::GPtr<GUri> uri(g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, base::salida(e)));
  if (!uri) return Respuesta::falla("not a web address");
  std::string esquema = g_uri_get_scheme(uri.get());
  const char* host = g_uri_get_host(uri.get());
  if ((esquema != "http" && esquema != "https") || host == nullptr || *host == '\0')
    return Respuesta::falla("only http and https addresses are opened");
  std::string error;
  if (!lanzar(url, error)) return Respuesta::falla(error);
  return Respuesta::con();
}

Respuesta open_path(const nlohmann::json& args, const fs::EnAlcance& en_alcance, const Lanzar& lanzar) {
  if (auto nulo = nulo_en(args, {"path"}, "open_path")) return Respuesta::falla(*nulo);
  std::string ruta;
  if (!texto_arg(args, "path", ruta)) return Respuesta::falla("invalid args `path` for command `open_path`");
  // Never a program of the caller's choosing.
  if (args.contains("with") && !args["with"].is_null())
    return Respuesta::falla("opening with a named program is not allowed");
  std::string dada = fs::normalizar(ruta);
  if (dada.empty()) return Respuesta::falla(error_prohibida(ruta));
  std::string real = fs::resolver(dada, true);
  // Both forms are tested because a link inside an attachment folder may lead outside it. An empty
  // en_alcance refuses everything, and being tested first it is not called when empty.
  if (!en_carpeta_de_adjuntos(dada) || !en_carpeta_de_adjuntos(real) || !en_alcance ||
      !en_alcance("open_path", dada, real))
    return Respuesta::falla(error_prohibida(ruta));
  struct stat st {};
  // A missing or unreachable file is reported with the system's error here, before the launcher is
  // involved.
  if (::stat(real.c_str(), &st) != 0) return Respuesta::falla(error_os(errno));
  base::GFallo e;
  base::GTexto uri(g_filename_to_uri(real.c_str(), nullptr, base::salida(e)));
  if (!uri) return Respuesta::falla(error_prohibida(ruta));
  std::string error;
  if (!lanzar(uri.get(), error)) return Respuesta::falla(error);
  return Respuesta::con();
}

}  // namespace plugins::opener
