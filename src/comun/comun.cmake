# Plain helpers shared by every native module: command results, per-user folders,
# the queue of cancelled chat requests.
add_library(tarvo_comun STATIC
  ${CMAKE_CURRENT_LIST_DIR}/resultado.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rutas.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cancelados.cpp)
target_include_directories(tarvo_comun PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_options(tarvo_comun PRIVATE ${TARVO_WARNINGS})
target_link_libraries(tarvo_comun PUBLIC tarvo_base nlohmann_json::nlohmann_json Threads::Threads)
