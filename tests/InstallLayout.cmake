# Installs the build into a private prefix and checks what lands there: the two programs,
# the desktop entry, the icons and the README; never a stand-in. Run by ctest as
#   cmake -DBUILD=<build folder> -DPREFIX=<empty folder> -P InstallLayout.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(path
    bin/brevin
    bin/brevin-publish
    share/applications/brevin.desktop
    share/icons/hicolor/scalable/apps/brevin.svg
    share/icons/hicolor/256x256/apps/brevin.png
    share/doc/brevin/README.md)
  if(NOT EXISTS ${PREFIX}/${path})
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
foreach(path bin/brevin-standin bin/brevin-preview bin/brevin-icon)
  if(EXISTS ${PREFIX}/${path})
    message(FATAL_ERROR "installed but for tests only: ${path}")
  endif()
endforeach()
file(READ ${PREFIX}/share/applications/brevin.desktop entry)
foreach(line "Exec=brevin" "Icon=brevin" "Categories=Graphics;Development;")
  string(FIND "${entry}" "${line}" at)
  if(at LESS 0)
    message(FATAL_ERROR "the desktop entry lacks ${line}")
  endif()
endforeach()
# The installed command line runs from its new place.
execute_process(COMMAND ${PREFIX}/bin/brevin-publish --help RESULT_VARIABLE result OUTPUT_QUIET
                ERROR_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the installed brevin-publish --help failed: ${result}")
endif()
