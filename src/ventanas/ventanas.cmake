# Windows and note folders: registry, window commands, Trash, reveal, notes-folder grant.
add_library(tarvo_ventanas INTERFACE)
target_link_libraries(tarvo_ventanas INTERFACE tarvo_comun tarvo_marco tarvo_ventanas_app tarvo_carpetas_app)
