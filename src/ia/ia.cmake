# AI tools: finding, status, sign-in and the inbox chat.
file(GLOB tarvo_ia_fuentes CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/ai*.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kelmot_chat*.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ia_aislada*.cpp
  ${CMAKE_CURRENT_LIST_DIR}/proceso.cpp)
add_library(tarvo_ia STATIC ${tarvo_ia_fuentes})
target_include_directories(tarvo_ia PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_options(tarvo_ia PRIVATE ${TARVO_WARNINGS})
target_link_libraries(tarvo_ia PUBLIC tarvo_comun PRIVATE PkgConfig::GIO)
