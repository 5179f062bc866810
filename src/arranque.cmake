# Start-up chores: bundle name, hand-over from the launching copy, default app.
add_library(tarvo_arranque STATIC ${CMAKE_CURRENT_LIST_DIR}/arranque_pendiente.cpp)
target_compile_options(tarvo_arranque PRIVATE ${TARVO_WARNINGS})
target_link_libraries(tarvo_arranque PUBLIC tarvo_comun)
