# What a release states about itself: its version, the deployment it carries and, on Windows,
# its version resource, icon and application manifest.
#
#   -DBREVIN_VERSION=X.Y.Z          the version the build states instead of the project's
#                                   (empty: the project's version)
#   -DBREVIN_DEPLOYMENT_FILE=FILE   the service deployment built in (the keys of
#                                   service.property plus "name"; empty: the local stand-in)
#   -DBREVIN_ICON_TOOL=PATH         Windows builds: a native brevin-icon that renders the ICO

find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(BREVIN_VERSION "" CACHE STRING "The version the build states (X.Y.Z); empty: the project's")
set(BREVIN_DEPLOYMENT_FILE "" CACHE FILEPATH
    "A deployment file built in (keys of service.property); empty: the local stand-in")

if(BREVIN_VERSION STREQUAL "")
  set(BREVIN_BUILD_VERSION ${PROJECT_VERSION})
elseif(BREVIN_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
  set(BREVIN_BUILD_VERSION ${BREVIN_VERSION})
else()
  message(FATAL_ERROR "BREVIN_VERSION must be X.Y.Z (numbers), not \"${BREVIN_VERSION}\"")
endif()
string(REPLACE "." ";" _brevin_version_parts ${BREVIN_BUILD_VERSION})
list(GET _brevin_version_parts 0 BREVIN_VERSION_MAJOR)
list(GET _brevin_version_parts 1 BREVIN_VERSION_MINOR)
list(GET _brevin_version_parts 2 BREVIN_VERSION_PATCH)
foreach(part MAJOR MINOR PATCH)
  if(BREVIN_VERSION_${part} GREATER 65535)
    message(FATAL_ERROR "BREVIN_VERSION: each number must be at most 65535 (Windows resources)")
  endif()
endforeach()
message(STATUS "Brevin version ${BREVIN_BUILD_VERSION}")

set(BREVIN_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/BrevinVersion.cpp.in
               ${BREVIN_GENERATED_DIR}/BrevinVersion.cpp @ONLY)

# Writes the deployment source for FILE (empty: none) into OUT and sets VAR to its path. Runs
# at configure time, so a file that cannot be built in stops the configuration; a change of
# the file or of the generator configures again.
function(brevin_deployment_source var file out)
  set(args --out ${out})
  if(NOT file STREQUAL "")
    get_filename_component(file "${file}" ABSOLUTE)
    if(NOT EXISTS "${file}")
      message(FATAL_ERROR "BREVIN_DEPLOYMENT_FILE: no file ${file}")
    endif()
    list(APPEND args --deployment ${file})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  endif()
  set(script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/BrevinDeployment.py)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script})
  execute_process(COMMAND ${Python3_EXECUTABLE} ${script} ${args}
                  RESULT_VARIABLE result ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "The deployment cannot be built in: ${error}")
  endif()
  set(${var} ${out} PARENT_SCOPE)
endfunction()

brevin_deployment_source(BREVIN_DEPLOYMENT_SOURCE "${BREVIN_DEPLOYMENT_FILE}"
                         ${BREVIN_GENERATED_DIR}/BrevinDeployment.cpp)
if(BREVIN_DEPLOYMENT_FILE STREQUAL "")
  message(STATUS "Brevin deployment: local stand-in")
else()
  message(STATUS "Brevin deployment: ${BREVIN_DEPLOYMENT_FILE}")
endif()

# ---- Windows resources ------------------------------------------------------------------------
if(WIN32)
  enable_language(RC)
  set(BREVIN_ICON_TOOL "" CACHE FILEPATH
      "A native brevin-icon (tools/icon) that renders the Windows icon at build time")
  set(BREVIN_ICON_SIZES 16 20 24 32 40 48 64 128 256)
  set(BREVIN_WINDOWS_DIR ${PROJECT_SOURCE_DIR}/packaging/windows)
endif()

# Gives the program TARGET a version resource with DESCRIPTION as its file description, the
# application manifest and, with ICON, the application icon (the SVG rendered into an ICO of
# BREVIN_ICON_SIZES pixels by BREVIN_ICON_TOOL). Call it in the folder that adds TARGET.
function(brevin_windows_resources target description)
  cmake_parse_arguments(ARG "ICON" "" "" ${ARGN})
  set(BREVIN_RC_FILE_NAME ${target}.exe)
  set(BREVIN_RC_INTERNAL_NAME ${target})
  set(BREVIN_RC_DESCRIPTION ${description})
  set(BREVIN_RC_MANIFEST ${BREVIN_GENERATED_DIR}/brevin.manifest)
  configure_file(${BREVIN_WINDOWS_DIR}/brevin.manifest.in ${BREVIN_RC_MANIFEST} @ONLY)
  set(depends ${BREVIN_RC_MANIFEST})
  set(BREVIN_RC_ICON "")
  if(ARG_ICON)
    if(NOT EXISTS "${BREVIN_ICON_TOOL}")
      message(FATAL_ERROR "BREVIN_ICON_TOOL must name a native brevin-icon (tools/icon, built "
                          "by a Linux build; ./dev windows passes it)")
    endif()
    set(ico ${BREVIN_GENERATED_DIR}/brevin.ico)
    set(svg ${PROJECT_SOURCE_DIR}/packaging/linux/brevin.svg)
    string(REPLACE ";" " " sizes_text "${BREVIN_ICON_SIZES}")
    add_custom_command(OUTPUT ${ico}
      COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
              ${BREVIN_ICON_TOOL} ${svg} ${ico} ${BREVIN_ICON_SIZES}
      DEPENDS ${svg} ${BREVIN_ICON_TOOL}
      COMMENT "Rendering the Windows icon (${sizes_text} px)")
    list(APPEND depends ${ico})
    set(BREVIN_RC_ICON "IDI_ICON1 ICON \"${ico}\"")
  endif()
  set(rc ${BREVIN_GENERATED_DIR}/${target}.rc)
  configure_file(${BREVIN_WINDOWS_DIR}/brevin.rc.in ${rc} @ONLY)
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${depends}")
  target_sources(${target} PRIVATE ${rc})
endfunction()
