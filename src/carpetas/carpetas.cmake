# Notes-folder services: the notes-folder grant, the Trash and reveal in the file manager.
add_library(tarvo_carpetas STATIC
  ${CMAKE_CURRENT_LIST_DIR}/carpetas_rutas.cpp
  ${CMAKE_CURRENT_LIST_DIR}/papelera_reglas.cpp
  ${CMAKE_CURRENT_LIST_DIR}/papelera_linux.cpp
  ${CMAKE_CURRENT_LIST_DIR}/finder_reglas.cpp
  ${CMAKE_CURRENT_LIST_DIR}/finder_linux.cpp
  ${CMAKE_CURRENT_LIST_DIR}/carpeta_notas_reglas.cpp)
target_include_directories(tarvo_carpetas PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_options(tarvo_carpetas PRIVATE ${TARVO_WARNINGS})
target_link_libraries(tarvo_carpetas PUBLIC tarvo_comun PkgConfig::GIO)

# The file-access plugins of the framework (fs, opener, dialogs, path) as plain operations.
set(tarvo_plugins_dir ${CMAKE_SOURCE_DIR}/framework/plugins)
add_library(tarvo_plugins_archivos STATIC
  ${tarvo_plugins_dir}/respuesta.cpp
  ${tarvo_plugins_dir}/fs_ops.cpp
  ${tarvo_plugins_dir}/fs_rutas.cpp
  ${tarvo_plugins_dir}/fs_especiales.cpp
  ${tarvo_plugins_dir}/fs_lectura.cpp
  ${tarvo_plugins_dir}/fs_escritura.cpp
  ${tarvo_plugins_dir}/fs_listado.cpp
  ${tarvo_plugins_dir}/fs_mover.cpp
  ${tarvo_plugins_dir}/temporales.cpp
  ${tarvo_plugins_dir}/opener_ops.cpp
  ${tarvo_plugins_dir}/path_ops.cpp
  ${tarvo_plugins_dir}/dialog_ops.cpp
  ${tarvo_plugins_dir}/dialog_gtk.cpp)
target_include_directories(tarvo_plugins_archivos PUBLIC ${tarvo_plugins_dir})
target_compile_options(tarvo_plugins_archivos PRIVATE ${TARVO_WARNINGS})
target_link_libraries(tarvo_plugins_archivos PUBLIC tarvo_marco_base nlohmann_json::nlohmann_json PkgConfig::GIO PkgConfig::GTK)

# The same plugins registered on the framework: scope checks per calling window, work on task
# workers, dialogs on the main thread.
add_library(tarvo_plugins_marco STATIC ${tarvo_plugins_dir}/plugins_archivos.cpp)
target_compile_options(tarvo_plugins_marco PRIVATE ${TARVO_WARNINGS})
target_link_libraries(tarvo_plugins_marco PUBLIC tarvo_plugins_archivos tarvo_marco)

# The three notes-folder commands over the running application and its window registry.
add_library(tarvo_carpetas_app STATIC ${CMAKE_CURRENT_LIST_DIR}/carpetas_comandos.cpp)
target_include_directories(tarvo_carpetas_app PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_options(tarvo_carpetas_app PRIVATE ${TARVO_WARNINGS})
target_link_libraries(tarvo_carpetas_app PUBLIC tarvo_carpetas tarvo_ventanas_app)
