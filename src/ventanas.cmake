# Windows and note folders: registry, window commands, Trash, reveal, notes-folder grant.
add_library(tarvo_ventanas STATIC ${CMAKE_CURRENT_LIST_DIR}/ventanas_pendiente.cpp)
target_compile_options(tarvo_ventanas PRIVATE ${TARVO_WARNINGS})
target_link_libraries(tarvo_ventanas PUBLIC tarvo_comun tarvo_marco tarvo_ventanas_app)
