# kalvo_add_case(NAME SOURCES src... DATA file... [OUTPUT_DIRECTORY dir])
#
# Builds one case executable: the case's generated routines (and its own
# small routines) linked with the engine and the program entry. The case's
# map and page files are copied beside the executable.
#
# In the engine's own build the engine targets are kalvo_engine and
# kalvo_main; a case project outside the engine's tree gets them as
# Kalvo::kalvo_engine and Kalvo::kalvo_main from the engine's build folder
# (find_package(Kalvo CONFIG), see cmake/case/CMakeLists.txt and
# tools/kalvo-build-case).
function(kalvo_add_case NAME)
  cmake_parse_arguments(KC "" "OUTPUT_DIRECTORY" "SOURCES;DATA" ${ARGN})
  if(TARGET kalvo_engine)
    set(_engine kalvo_engine)
    set(_main kalvo_main)
  else()
    set(_engine Kalvo::kalvo_engine)
    set(_main Kalvo::kalvo_main)
  endif()
  add_executable(${NAME} ${KC_SOURCES})
  # The program entry (an object library) and the engine library. The case's
  # modules register themselves from static objects of their own files,
  # which are always part of the executable.
  target_link_libraries(${NAME} PRIVATE ${_main} ${_engine})
  if(KC_OUTPUT_DIRECTORY)
    set(_dir "${KC_OUTPUT_DIRECTORY}")
    set_target_properties(${NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${_dir}")
  elseif(CMAKE_RUNTIME_OUTPUT_DIRECTORY)
    set(_dir "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
  else()
    set(_dir "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  # The data files follow their sources: an edited map or page file is
  # copied again by the next build.
  set(_copies)
  foreach(f IN LISTS KC_DATA)
    get_filename_component(_abs "${f}" ABSOLUTE)
    get_filename_component(_name "${f}" NAME)
    if(NOT _abs STREQUAL "${_dir}/${_name}")
      add_custom_command(OUTPUT "${_dir}/${_name}"
        COMMAND ${CMAKE_COMMAND} -E copy_if_different "${_abs}" "${_dir}/${_name}"
        DEPENDS "${_abs}" VERBATIM)
      list(APPEND _copies "${_dir}/${_name}")
    endif()
  endforeach()
  if(_copies)
    add_custom_target(${NAME}_data ALL DEPENDS ${_copies})
    add_dependencies(${NAME} ${NAME}_data)
  endif()
endfunction()

# In the engine's own build: the engine targets exported into the build
# folder, with a package configuration, so that a case project elsewhere can
# link with this very build (same compiler options, sanitizers and index
# checks as the engine).
if(TARGET kalvo_engine AND NOT KALVO_CASE_EXPORTED)
  set(KALVO_CASE_EXPORTED ON)
  export(TARGETS kalvo_settings kalvo_engine kalvo_main NAMESPACE Kalvo::
         FILE ${CMAKE_BINARY_DIR}/KalvoTargets.cmake)
  file(WRITE ${CMAKE_BINARY_DIR}/KalvoConfig.cmake
"# Package configuration of a KALVO engine build folder, for case projects.
include(CMakeFindDependencyMacro)
find_dependency(Threads)
if(NOT TARGET SuiteSparse::klu)
  include(\"${CMAKE_SOURCE_DIR}/cmake/SuiteSparse.cmake\")
endif()
if(NOT TARGET Kalvo::kalvo_engine)
  include(\"\${CMAKE_CURRENT_LIST_DIR}/KalvoTargets.cmake\")
endif()
set(KALVO_SOURCE_DIR \"${CMAKE_SOURCE_DIR}\")
set(KALVO_BUILD_TYPE \"${CMAKE_BUILD_TYPE}\")
include(\"${CMAKE_SOURCE_DIR}/cmake/KalvoCase.cmake\")
")
endif()
