# The application's icon, drawn in icons/tarvo-editor-icon.svg and rendered at build time to
# the sizes of the desktop's icon theme. Beside the program (build/icons) the 512-pixel image
# lets a build that is not installed find it too; `make install` (tools/instalar) puts every size in hicolor.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(tarvo_icono_svg ${PROJECT_SOURCE_DIR}/icons/tarvo-editor-icon.svg)
set(tarvo_icono_id com.vantrelle.tarvoEditor)
set(tarvo_iconos)
foreach(lado 16 24 32 48 64 128 256 512)
  set(png ${PROJECT_BINARY_DIR}/icons/hicolor/${lado}x${lado}/apps/${tarvo_icono_id}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/icons/hicolor/${lado}x${lado}/apps
    COMMAND ${RSVG_CONVERT} -w ${lado} -h ${lado} -o ${png} ${tarvo_icono_svg}
    DEPENDS ${tarvo_icono_svg} VERBATIM)
  list(APPEND tarvo_iconos ${png})
endforeach()
set(tarvo_icono_suelto ${PROJECT_BINARY_DIR}/icons/${tarvo_icono_id}.png)
add_custom_command(OUTPUT ${tarvo_icono_suelto}
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_BINARY_DIR}/icons/hicolor/512x512/apps/${tarvo_icono_id}.png ${tarvo_icono_suelto}
  DEPENDS ${PROJECT_BINARY_DIR}/icons/hicolor/512x512/apps/${tarvo_icono_id}.png VERBATIM)
add_custom_target(tarvo_iconos ALL DEPENDS ${tarvo_iconos} ${tarvo_icono_suelto})
