# Local dictation commands, over the dictation library in voice-core/.
add_library(tarvo_voz STATIC ${CMAKE_CURRENT_LIST_DIR}/voice.cpp)
target_include_directories(tarvo_voz PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_options(tarvo_voz PRIVATE ${TARVO_WARNINGS})
target_link_libraries(tarvo_voz PUBLIC tarvo_comun tarvo_voice_core)
