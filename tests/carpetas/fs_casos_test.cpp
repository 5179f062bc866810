// Runs the shared table of file-access cases against the native file-system operations.

#include "fs_ops.h"

#include "entorno_temporal.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string con_raiz(std::string texto, const std::string& raiz) {
  for (size_t i = texto.find("{raiz}"); i != std::string::npos; i = texto.find("{raiz}", i + raiz.size()))
    texto.replace(i, 6, raiz);
  return texto;
}

json con_raiz(const json& valor, const std::string& raiz) {
  if (valor.is_string()) return con_raiz(valor.get<std::string>(), raiz);
  json r = valor;
  if (valor.is_object() || valor.is_array())
    for (auto& [clave, v] : r.items()) v = con_raiz(v, raiz);
  return r;
}

std::string bytes_de(const json& entrada) {
  if (entrada.contains("texto")) return entrada["texto"];
  std::string bytes;
  EXPECT_TRUE(plugins::fs::de_base64(entrada["base64"].get<std::string>(), bytes));
  return bytes;
}

// A scope pattern of the table: a path, or a path followed by "/**" for what lies inside it.
bool coincide(const std::string& patron, const std::string& ruta) {
  if (patron == ruta) return true;
  if (patron.size() > 3 && patron.compare(patron.size() - 3, 3, "/**") == 0) {
    std::string base = patron.substr(0, patron.size() - 3);
    return ruta.size() > base.size() && ruta.compare(0, base.size(), base) == 0 && ruta[base.size()] == '/';
  }
  return false;
}

json ordenadas(json entradas) {
  std::sort(entradas.begin(), entradas.end(),
            [](const json& a, const json& b) { return a.dump() < b.dump(); });
  return entradas;
}

}  // namespace

TEST(AccesoArchivos, SharedTableOfCases) {
  std::ifstream archivo(TARVO_CASOS_ACCESO);
  ASSERT_TRUE(archivo) << TARVO_CASOS_ACCESO;
  json tabla = json::parse(archivo);
  int n = 0;
  for (const json& caso : tabla["casos"]) {
    SCOPED_TRACE(caso["nombre"].get<std::string>());
    fs::path raiz_ruta = prueba::base() / ("acceso-" + std::to_string(++n));
    fs::create_directories(raiz_ruta);
    std::string raiz = fs::canonical(raiz_ruta).string();

    for (const json& e : caso.value("arbol", json::array())) {
      if (e.contains("archivo")) prueba::escribir(raiz + "/" + e["archivo"].get<std::string>(), bytes_de(e));
      if (e.contains("carpeta")) fs::create_directories(raiz + "/" + e["carpeta"].get<std::string>());
      if (e.contains("enlace")) {
        fs::path enlace = raiz + "/" + e["enlace"].get<std::string>();
        fs::create_directories(enlace.parent_path());
        fs::create_symlink(con_raiz(e["a"].get<std::string>(), raiz), enlace);
      }
    }
    json alcance = con_raiz(caso.value("alcance", tabla["alcance_por_omision"]), raiz);
    auto en = [&](const std::string& ruta) {
      for (const auto& p : alcance)
        if (coincide(p.get<std::string>(), ruta)) return true;
      return false;
    };
    plugins::fs::EnAlcance en_alcance = [&](std::string_view, const std::string& dada, const std::string& real) {
      return en(dada) && en(real);
    };

    plugins::Respuesta r =
        plugins::fs::ejecutar(caso["accion"].get<std::string>(), con_raiz(caso["args"], raiz), en_alcance);

    const json& espera = caso["espera"];
    if (espera.contains("error")) {
      EXPECT_FALSE(r.ok) << r.valor.dump();
      EXPECT_NE(r.error.find(espera["error"].get<std::string>()), std::string::npos) << r.error;
    } else {
      ASSERT_TRUE(r.ok) << r.error;
      if (espera.contains("valor")) {
        EXPECT_EQ(r.valor, espera["valor"]);
      }
      if (espera.contains("entradas")) {
        EXPECT_EQ(ordenadas(r.valor), ordenadas(espera["entradas"]));
      }
      if (espera.contains("parcial")) {
        for (auto& [clave, v] : espera["parcial"].items()) EXPECT_EQ(r.valor[clave], v) << clave;
      }
    }

    for (const json& d : caso.value("despues", json::array())) {
      if (d.contains("archivo")) {
        fs::path p = raiz + "/" + d["archivo"].get<std::string>();
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(p))) << p;
        EXPECT_EQ(prueba::leer(p), bytes_de(d)) << p;
      }
      if (d.contains("carpeta")) {
        EXPECT_TRUE(fs::is_directory(raiz + "/" + d["carpeta"].get<std::string>()));
      }
      if (d.contains("falta")) {
        fs::path p = raiz + "/" + d["falta"].get<std::string>();
        EXPECT_FALSE(fs::exists(fs::symlink_status(p))) << p;
      }
      if (d.contains("enlace")) {
        fs::path p = raiz + "/" + d["enlace"].get<std::string>();
        ASSERT_TRUE(fs::is_symlink(p)) << p;
        EXPECT_EQ(fs::read_symlink(p).string(), con_raiz(d["a"].get<std::string>(), raiz));
      }
      if (d.contains("listado")) {
        std::vector<std::string> nombres;
        for (const auto& e : fs::directory_iterator(raiz + "/" + d["listado"].get<std::string>()))
          nombres.push_back(e.path().filename().string());
        std::sort(nombres.begin(), nombres.end());
        EXPECT_EQ(json(nombres), d["nombres"]);
      }
    }
  }
}
