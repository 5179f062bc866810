# The window registry and the application menu as plain rules (no GTK): routing of note files to
# windows, folder grants, the window commands, the main-folder file and the menu table.
add_library(tarvo_ventanas_registro STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ventanas_estado.cpp
  ${CMAKE_CURRENT_LIST_DIR}/menu.cpp)
target_include_directories(tarvo_ventanas_registro PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_options(tarvo_ventanas_registro PRIVATE ${TARVO_WARNINGS})
target_link_libraries(tarvo_ventanas_registro PUBLIC tarvo_comun nlohmann_json::nlohmann_json)
