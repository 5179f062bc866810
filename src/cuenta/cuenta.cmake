# The account's plugins of the framework: the hosted platform's settings and the secret store of
# its sign-in (libsecret).
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
set(tarvo_plugins_dir ${CMAKE_SOURCE_DIR}/framework/plugins)
add_library(tarvo_plugins_cuenta_ops STATIC
  ${tarvo_plugins_dir}/plataforma_ops.cpp
  ${tarvo_plugins_dir}/secretos.cpp
  ${tarvo_plugins_dir}/secretos_libsecret.cpp)
target_include_directories(tarvo_plugins_cuenta_ops PUBLIC ${tarvo_plugins_dir})
target_compile_options(tarvo_plugins_cuenta_ops PRIVATE ${TARVO_WARNINGS})
target_link_libraries(tarvo_plugins_cuenta_ops PUBLIC tarvo_marco_base nlohmann_json::nlohmann_json PkgConfig::LIBSECRET)

add_library(tarvo_plugins_cuenta STATIC ${tarvo_plugins_dir}/plugins_cuenta.cpp)
target_compile_options(tarvo_plugins_cuenta PRIVATE ${TARVO_WARNINGS})
target_link_libraries(tarvo_plugins_cuenta PUBLIC tarvo_plugins_cuenta_ops tarvo_marco)
