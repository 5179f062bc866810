// The Secret Service through libsecret's synchronous calls (run on task workers, never on the
// main thread).
#include <libsecret/secret.h>

#include "secretos.h"

namespace plugins::secretos {
namespace {

// Each call reports failure through its GError, which is freed here and reduced to the nullopt or
// false that Servicio promises.
class Libsecret final : public Servicio {
 public:
  // The schema's name points into nombre_, so the object must stay where it was built; a copy or a
  // move could leave that pointer dangling.
  explicit Libsecret(const std::string& identificador) : nombre_(identificador + ".Sesion") {
    esquema_ = SecretSchema{};
    esquema_.name = nombre_.c_str();
    esquema_.flags = SECRET_SCHEMA_NONE;
    esquema_.attributes[0] = {"clave", SECRET_SCHEMA_ATTRIBUTE_STRING};
    // The null name marks the end of the attribute list.
    esquema_.attributes[1] = {nullptr, SecretSchemaAttributeType(0)};
  }

  std::optional<std::optional<std::string>> leer(const std::string& clave) override {
    GError* error = nullptr;
    // The attribute pairs are variadic and need the closing null.
    gchar* v = secret_password_lookup_sync(&esquema_, nullptr, &error, "clave", clave.c_str(), nullptr);
    // Checked before the value, because a null value alone only means that no item matched.
    if (error) {
      g_error_free(error);
      return std::nullopt;
    }
    if (!v) return std::optional<std::string>{};
    std::string valor(v);
    secret_password_free(v);  // wipes the memory
    return std::optional<std::string>{std::move(valor)};
  }

  bool guardar(const std::string& clave, const std::string& valor) override {
    GError* error = nullptr;
    bool ok = secret_password_store_sync(&esquema_, SECRET_COLLECTION_DEFAULT,
                                         "Tarvo Kelmot: sesión de la plataforma", valor.c_str(), nullptr,
                                         &error, "clave", clave.c_str(), nullptr);
    if (error) g_error_free(error);
    return ok && !error;
  }

  bool borrar(const std::string& clave) override {
    GError* error = nullptr;
    // The returned boolean tells whether something was removed, so it is ignored: clearing a
    // missing item is a success, and only an error counts as failure.
    secret_password_clear_sync(&esquema_, nullptr, &error, "clave", clave.c_str(), nullptr);
    if (!error) return true;
    g_error_free(error);
    return false;
  }

 private:
  std::string nombre_;
  SecretSchema esquema_;
};

}  // namespace

std::unique_ptr<Servicio> servicio_libsecret(const std::string& identificador) {
  return std::make_unique<Libsecret>(identificador);
}

}  // namespace plugins::secretos
