// The app's own scheme (tarvo://app/…): embedded assets, served with the policy headers.
#include "../activos.h"
#include "../marcas.h"
#include "aplicacion_gtk.h"

namespace marco::gtk {

void servir_esquema(WebKitURISchemeRequest* req, gpointer) {
  if (g_app) g_app->servir(req);
}

void AplicacionGtk::servir(WebKitURISchemeRequest* req) {
  if (marcas_activas()) marca((std::string("servir ") + webkit_uri_scheme_request_get_path(req)).c_str());
  const char* uri = webkit_uri_scheme_request_get_uri(req);
  GPtr<GUri> u(g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr));
  std::string host = u && g_uri_get_host(u.get()) ? g_uri_get_host(u.get()) : "";
  std::string ruta = u ? g_uri_get_path(u.get()) : "";
  u.reset();
  RespuestaActivo r = host == "app" ? servir_activo(manifiesto_->activos, ruta) : RespuestaActivo{};
  if (r.estado == 404) r.mime = "text/plain; charset=utf-8";
  // This ends the request as a failed load instead of a response with a body. The return matters
  // because a request may be finished only once.
  if (r.estado == 500) {
    GPtr<GError> e(g_error_new(G_IO_ERROR, G_IO_ERROR_FAILED, "activo dañado: %s", ruta.c_str()));
    webkit_uri_scheme_request_finish_error(req, e.get());
    return;
  }
  // The body moves to the heap so that the GBytes can point into it without a copy. WebKit may
  // read the stream after this function returns, so the string is deleted only when the last
  // reference to the bytes goes.
  auto* cuerpo = new std::string(std::move(r.cuerpo));
  GPtr<GBytes> bytes(g_bytes_new_with_free_func(
      cuerpo->data(), cuerpo->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, cuerpo));
  GPtr<GInputStream> flujo(g_memory_input_stream_new_from_bytes(bytes.get()));
  GPtr<WebKitURISchemeResponse> resp(
      webkit_uri_scheme_response_new(flujo.get(), g_bytes_get_size(bytes.get())));
  // The stream holds its own reference, so dropping this one leaves the body alive.
  bytes.reset();
  webkit_uri_scheme_response_set_status(resp.get(), r.estado, nullptr);
  webkit_uri_scheme_response_set_content_type(resp.get(), r.mime.c_str());
  // set_http_headers replaces every header and takes ownership of them.
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(h, "Content-Type", r.mime.c_str());
  soup_message_headers_append(h, "Content-Security-Policy", csp_.c_str());
  soup_message_headers_append(h, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(h, "Cache-Control", std::string(r.cache).c_str());
  webkit_uri_scheme_response_set_http_headers(resp.get(), h);
  webkit_uri_scheme_request_finish_with_response(req, resp.get());
}

}  // namespace marco::gtk
