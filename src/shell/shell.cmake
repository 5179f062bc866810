# The application shell: start-up, the command dispatcher, the accent of native panels, and the
# program itself (build/tarvo-editor).
add_library(tarvo_shell STATIC
  ${CMAKE_CURRENT_LIST_DIR}/app.cpp
  ${CMAKE_CURRENT_LIST_DIR}/comandos.cpp
  ${CMAKE_CURRENT_LIST_DIR}/acento_nativo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/acento_nativo_linux.cpp
  ${CMAKE_CURRENT_LIST_DIR}/icono_linux.cpp)
target_include_directories(tarvo_shell PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_options(tarvo_shell PRIVATE ${TARVO_WARNINGS})
target_link_libraries(tarvo_shell PUBLIC
  tarvo_comun tarvo_voz tarvo_ia tarvo_arranque tarvo_ventanas tarvo_plugins_marco tarvo_plugins_cuenta tarvo_plugins_actualizar tarvo_marco tarvo_manifiesto)

add_executable(tarvo-editor ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_compile_options(tarvo-editor PRIVATE ${TARVO_WARNINGS})
target_link_libraries(tarvo-editor PRIVATE tarvo_shell)
set_target_properties(tarvo-editor PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
add_dependencies(tarvo-editor tarvo_iconos)
