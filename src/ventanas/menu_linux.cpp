/*
 * Turns the desktop's version of the menu table into a GMenu model with its action ids and
 * shortcuts, and later routes a chosen id to its effect. de_la_app fills the id and shortcut lists
 * and hands over construir, which builds the model when it is called. Both walk
 * barra_de_escritorio and name actions through id_de, which keeps the "app." names in the model in
 * step with the listed ids. al_menu tells the two kinds of item apart by the id's prefix alone:
 * del_sistema acts on the focused window through GTK and WebKit, while own items go to al_elegir
 * with the window registry.
 */
#include "menu_linux.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "glib_ptr.h"
#include "ventanas_estado.h"
#include "ventanas_linux.h"

namespace menu {
namespace {

// al_menu picks its branch by this prefix, so an own item's id must not start with it.
constexpr const char* kPrefijoSistema = "sistema-";

// The item's action id: own items keep theirs, system items get one of ours.
std::string id_de(const Item& item) {
  return item.clase == Item::propio ? item.id : id_de_sistema(item.cual);
}

GMenuModel* construir(marco::Aplicacion&) {
  using base::GPtr;
  GMenu* barra = g_menu_new();
  for (const auto& sub : barra_de_escritorio()) {
    // Appending makes the parent hold its own reference, so these pointers can drop theirs at the
    // end of each round.
    GPtr<GMenu> submenu(g_menu_new());
    GPtr<GMenu> seccion(g_menu_new());
    for (const auto& item : sub.items) {
      if (item.clase == Item::separador) {
        // GMenu has no separator item: the line appears between sections, so a separator closes
        // the current section and starts a new one.
        g_menu_append_section(submenu.get(), nullptr, G_MENU_MODEL(seccion.get()));
        seccion.reset(g_menu_new());
        continue;
      }
      GPtr<GMenuItem> entrada(g_menu_item_new(item.titulo.c_str(), ("app." + id_de(item)).c_str()));
      g_menu_append_item(seccion.get(), entrada.get());
    }
    // No separator follows the last group; without this append its items would be lost.
    g_menu_append_section(submenu.get(), nullptr, G_MENU_MODEL(seccion.get()));
    g_menu_append_submenu(barra, sub.titulo.c_str(), G_MENU_MODEL(submenu.get()));
  }
  return G_MENU_MODEL(barra);  // a new reference for the framework
}

void acerca_de(marco::Aplicacion& app, GtkWindow* padre) {
  const auto& id = app.manifiesto().identidad;
  gtk_show_about_dialog(padre, "program-name", id.producto.c_str(), "version", id.version.c_str(),
                        "logo-icon-name", id.identificador.c_str(), "title",
                        ("Acerca de " + id.producto).c_str(), nullptr);
}

void del_sistema(marco::Aplicacion& app, const std::string& id) {
  // System items act on the window that has the focus, as the desktop's own would.
  std::optional<std::string> etiqueta = app.ventana_enfocada();
  // With no focused window both pointers stay null: the About dialog still opens, without a
  // parent, and editing or window items do nothing.
  GtkWindow* ventana = etiqueta ? app.ventana_nativa(*etiqueta) : nullptr;
  WebKitWebView* vista = etiqueta ? app.vista_web(*etiqueta) : nullptr;
  if (id == id_de_sistema(Sistema::acerca_de)) {
    acerca_de(app, ventana);
    return;
  }
  const char* edicion = nullptr;
  if (id == id_de_sistema(Sistema::cortar)) edicion = WEBKIT_EDITING_COMMAND_CUT;
  if (id == id_de_sistema(Sistema::copiar)) edicion = WEBKIT_EDITING_COMMAND_COPY;
  if (id == id_de_sistema(Sistema::pegar)) edicion = WEBKIT_EDITING_COMMAND_PASTE;
  if (id == id_de_sistema(Sistema::seleccionar_todo)) edicion = WEBKIT_EDITING_COMMAND_SELECT_ALL;
  if (edicion) {
    if (vista) webkit_web_view_execute_editing_command(vista, edicion);
    return;
  }
  if (!ventana) return;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(ventana));
  // A window not yet realized has no GdkWindow; a state of 0 then counts as not fullscreen.
  GdkWindowState estado = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
  if (id == id_de_sistema(Sistema::minimizar)) {
    gtk_window_iconify(ventana);
  } else if (id == id_de_sistema(Sistema::zoom)) {
    if (gtk_window_is_maximized(ventana))
      gtk_window_unmaximize(ventana);
    else
      gtk_window_maximize(ventana);
  } else if (id == id_de_sistema(Sistema::pantalla_completa)) {
    if (estado & GDK_WINDOW_STATE_FULLSCREEN)
      gtk_window_unfullscreen(ventana);
    else
      gtk_window_fullscreen(ventana);
  }
}

}  // namespace

std::string id_de_sistema(Sistema cual) {
  switch (cual) {
    case Sistema::acerca_de:
      return "sistema-acerca-de";
    case Sistema::servicios:
      return "sistema-servicios";
    case Sistema::ocultar:
      return "sistema-ocultar";
    case Sistema::ocultar_otros:
      return "sistema-ocultar-otros";
    case Sistema::mostrar_todo:
      return "sistema-mostrar-todo";
    case Sistema::cortar:
      return "sistema-cortar";
    case Sistema::copiar:
      return "sistema-copiar";
    case Sistema::pegar:
      return "sistema-pegar";
    case Sistema::seleccionar_todo:
      return "sistema-seleccionar-todo";
    case Sistema::minimizar:
      return "sistema-minimizar";
    case Sistema::zoom:
      return "sistema-zoom";
    case Sistema::pantalla_completa:
      return "sistema-pantalla-completa";
    case Sistema::ninguno:
      break;
  }
  return "sistema";
}

marco::Menu de_la_app() {
  marco::Menu m;
  for (const auto& sub : barra_de_escritorio()) {
    for (const auto& item : sub.items) {
      if (item.clase == Item::separador) continue;
      m.ids.push_back(id_de(item));
      // An item without a translatable shortcut gets no entry, which also keeps out system items,
      // whose id field is empty.
      if (auto atajo = acelerador_gtk(item.acelerador)) m.atajos.push_back({item.id, {*atajo}});
    }
  }
  m.construir = construir;
  return m;
}

void al_menu(marco::Aplicacion& app, const std::string& id) {
  if (id.rfind(kPrefijoSistema, 0) == 0) {
    del_sistema(app, id);
    return;
  }
  ventanas::Ventanas* v = app.estado<ventanas::Ventanas>();
  // Stands in when the application holds no registry, since al_elegir needs a reference; it is
  // dropped on return.
  ventanas::Ventanas vacio;
  ventanas::PlataformaMarco p(app);
  al_elegir(v ? *v : vacio, p, id);
}

}  // namespace menu
