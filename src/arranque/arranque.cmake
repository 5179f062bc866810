# Start-up chores: bundle name, hand-over from the launching copy, default app.
add_library(tarvo_arranque STATIC
  ${CMAKE_CURRENT_LIST_DIR}/nombre_de_app.cpp
  ${CMAKE_CURRENT_LIST_DIR}/nombre_de_app_linux.cpp
  ${CMAKE_CURRENT_LIST_DIR}/una_sola_app.cpp
  ${CMAKE_CURRENT_LIST_DIR}/una_sola_app_linux.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app_por_omision.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app_por_omision_linux.cpp)
target_include_directories(tarvo_arranque PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_options(tarvo_arranque PRIVATE ${TARVO_WARNINGS})
target_link_libraries(tarvo_arranque PUBLIC tarvo_comun PkgConfig::GIO Threads::Threads)

