# AI tools: finding, status, sign-in and the inbox chat.
add_library(tarvo_ia STATIC ${CMAKE_CURRENT_LIST_DIR}/ia_pendiente.cpp)
target_compile_options(tarvo_ia PRIVATE ${TARVO_WARNINGS})
target_link_libraries(tarvo_ia PUBLIC tarvo_comun)
