// The background a window shows before its page paints: read from the look record the page
// keeps in WebKit's local storage files.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "gtk/fondo_gtk.h"

namespace fs = std::filesystem;
using marco::gtk::color_exacto;
using marco::gtk::fondo_del_registro;
using marco::gtk::valor_guardado;

namespace {

// Gives both outcomes as text, so one table can compare colours and missing values. Channels run
// from 0 to 1, and rounding matters: 0xf1 / 255 * 255 may land just under 241, and plain
// truncation would then print f0.
std::string hex(const std::optional<GdkRGBA>& c) {
  if (!c) return "ninguno";
  char t[8];
  std::snprintf(t, sizeof t, "#%02x%02x%02x", int(std::lround(c->red * 255)),
                int(std::lround(c->green * 255)), int(std::lround(c->blue * 255)));
  return t;
}

// A local storage file as WebKit writes it: the value as UTF-16 in a blob.
void guardar(const fs::path& archivo, const std::string& clave, const std::string& valor) {
  // The ASSERT lines below return from this helper alone, which is why it is void; the calling
  // test goes on after a failure here.
  fs::create_directories(archivo.parent_path());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(archivo.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE IF NOT EXISTS ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value "
                         "BLOB NOT NULL ON CONFLICT FAIL)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // Each byte gets a zero after it, which is little-endian UTF-16 for ASCII text only: "x" becomes
  // 78 00. A key or value with accents would need a real conversion.
  std::string utf16;
  for (char c : valor) utf16 += {c, '\0'};
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO ItemTable VALUES (?, ?)", -1, &st, nullptr), SQLITE_OK);
  sqlite3_bind_text(st, 1, clave.c_str(), -1, SQLITE_TRANSIENT);
  // The size is passed explicitly because every second byte is zero, so the text cannot be
  // measured as a C string.
  sqlite3_bind_blob(st, 2, utf16.data(), static_cast<int>(utf16.size()), SQLITE_TRANSIENT);
  // EXPECT rather than ASSERT, so the statement and the database are still closed when the insert
  // fails.
  EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
  sqlite3_finalize(st);
  sqlite3_close(db);
}

}  // namespace

TEST(Fondo, DelRegistroSoloUnColorCompleto) {
  const struct {
    const char* registro;
    const char* esperado;
  } casos[] = {
      {R"({"colors":{"background":"#F1f1f3","text":"#000000"}})", "#f1f1f3"},
      {R"({"colors":{"background":"#abc"}})", "ninguno"},
      {R"({"colors":{"background":"#0d0d0dff"}})", "ninguno"},
      {R"({"colors":{"background":"rojo"}})", "ninguno"},
      {R"({"colors":{"background":7}})", "ninguno"},
      {R"({"colors":["#0d0d0d"]})", "ninguno"},
      {R"({"font":"x"})", "ninguno"},
      {R"(["#0d0d0d"])", "ninguno"},
      {"{roto", "ninguno"},
      {"", "ninguno"},
  };
  // Only "#" and six hex digits count, in either case. Short, eight-digit, named and non-string
  // values give no colour, and neither does a record of another shape or broken JSON.
  for (const auto& c : casos)
    EXPECT_EQ(hex(fondo_del_registro(c.registro, "background")), c.esperado) << c.registro;
  EXPECT_EQ(hex(color_exacto("#0D0d0d")), "#0d0d0d");
  EXPECT_EQ(hex(color_exacto(" #0d0d0d")), "ninguno");
}

TEST(Fondo, ValorGuardadoEnLosArchivosDeWebKit) {
  // The process id keeps parallel runs apart, and the folder is emptied first in case an earlier
  // process with the same id left files there.
  fs::path raiz = fs::temp_directory_path() / ("tarvo-fondo-" + std::to_string(::getpid()));
  fs::remove_all(raiz);
  EXPECT_EQ(valor_guardado(raiz, "tarvo_editor_appearance"), std::nullopt);  // no folder yet
  // Another origin's file without the key, then the app's, a few folders down.
  guardar(raiz / "storage" / "a1" / "b2" / "LocalStorage" / "localstorage.sqlite3", "otra", "x");
  // A database that lacks the key must read as no value, not as an empty one.
  EXPECT_EQ(valor_guardado(raiz, "tarvo_editor_appearance"), std::nullopt);
  const std::string registro = R"({"colors":{"background":"#123456"}})";
  guardar(raiz / "storage" / "c3" / "d4" / "LocalStorage" / "localstorage.sqlite3", "tarvo_editor_appearance",
          registro);
  EXPECT_EQ(valor_guardado(raiz, "tarvo_editor_appearance"), registro);
  // A file that is not a database is passed over.
  fs::create_directories(raiz / "localstorage");
  {
    FILE* f = std::fopen((raiz / "localstorage" / "roto.localstorage").c_str(), "w");
    std::fputs("no", f);
    std::fclose(f);
  }
  // The broken file must neither raise an error nor hide the value found before it was added.
  EXPECT_EQ(valor_guardado(raiz, "tarvo_editor_appearance"), registro);
  fs::remove_all(raiz);
}
