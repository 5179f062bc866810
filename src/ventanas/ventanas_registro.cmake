# The window registry and the application menu as plain rules (no GTK): routing of note files to
# windows, folder grants, the window commands, the main-folder file and the menu table.
add_library(tarvo_ventanas_registro STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ventanas_rutas.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ventanas_estado.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ventanas_llevar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ventanas_crear.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ventanas_comandos.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ventanas_arranque.cpp
  ${CMAKE_CURRENT_LIST_DIR}/primera_nota.cpp
  ${CMAKE_CURRENT_LIST_DIR}/menu.cpp)
target_include_directories(tarvo_ventanas_registro PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_options(tarvo_ventanas_registro PRIVATE ${TARVO_WARNINGS})
target_link_libraries(tarvo_ventanas_registro PUBLIC tarvo_comun nlohmann_json::nlohmann_json)

# The same rules over our webview framework: the window module's entry points, its seam to the
# framework's windows and grants, and the menu rendered for GTK.
add_library(tarvo_ventanas_app STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ventanas.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ventanas_linux.cpp
  ${CMAKE_CURRENT_LIST_DIR}/menu_linux.cpp)
target_include_directories(tarvo_ventanas_app PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_options(tarvo_ventanas_app PRIVATE ${TARVO_WARNINGS})
target_link_libraries(tarvo_ventanas_app PUBLIC tarvo_ventanas_registro tarvo_marco)
