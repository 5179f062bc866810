# Installing and updating: the installed program folder, the updater's rules (versions, the
# update manifest, signatures, packages, the folder swap), its HTTP client, and the framework's
# updater and process plugins.
pkg_check_modules(SOUP REQUIRED IMPORTED_TARGET libsoup-3.0)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
set(tarvo_plugins_dir ${CMAKE_SOURCE_DIR}/framework/plugins)
add_library(tarvo_plugins_actualizar_ops STATIC
  ${tarvo_plugins_dir}/instalacion.cpp
  ${tarvo_plugins_dir}/firma.cpp
  ${tarvo_plugins_dir}/paquete.cpp
  ${tarvo_plugins_dir}/updater_ops.cpp
  ${tarvo_plugins_dir}/descarga_soup.cpp
  ${tarvo_plugins_dir}/actualizador.cpp
  ${tarvo_plugins_dir}/reemplazo.cpp)
target_include_directories(tarvo_plugins_actualizar_ops PUBLIC ${tarvo_plugins_dir})
target_compile_options(tarvo_plugins_actualizar_ops PRIVATE ${TARVO_WARNINGS})
target_link_libraries(tarvo_plugins_actualizar_ops PUBLIC
  tarvo_base nlohmann_json::nlohmann_json PkgConfig::SOUP PkgConfig::SODIUM PkgConfig::BROTLIDEC PkgConfig::GIO)

add_library(tarvo_plugins_actualizar STATIC ${tarvo_plugins_dir}/plugins_actualizar.cpp)
target_compile_options(tarvo_plugins_actualizar PRIVATE ${TARVO_WARNINGS})
target_link_libraries(tarvo_plugins_actualizar PUBLIC tarvo_plugins_actualizar_ops tarvo_marco)

# The version file of the program folder, from the manifest's version: tools/instalar and
# tools/release put it beside the program. It stays out of the build folder's top: a program with
# it beside counts as installed, and a build run in place is not.
file(READ ${PROJECT_SOURCE_DIR}/manifest/manifest.json tarvo_manifiesto_texto)
string(JSON tarvo_version GET ${tarvo_manifiesto_texto} identidad version)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/manifest/manifest.json)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/instalacion/programa.json
  CONTENT "{\"programa\": \"tarvo-editor\", \"version\": \"${tarvo_version}\"}\n")
