# kalvo_add_case(NAME SOURCES src... DATA file...)
# Builds one case executable: the case's generated routines linked with the
# engine and the program entry. The case's map and page files are copied
# beside the executable.
function(kalvo_add_case NAME)
  cmake_parse_arguments(KC "" "" "SOURCES;DATA" ${ARGN})
  add_executable(${NAME} ${KC_SOURCES} $<TARGET_OBJECTS:kalvo_main>)
  target_link_libraries(${NAME} PRIVATE kalvo_engine)
  # Case modules register themselves from static initialisers: keep them all.
  set_target_properties(${NAME} PROPERTIES ENABLE_EXPORTS ON)
  foreach(f ${KC_DATA})
    get_filename_component(_abs ${f} ABSOLUTE)
    get_filename_component(_name ${f} NAME)
    add_custom_command(TARGET ${NAME} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_abs}
              $<TARGET_FILE_DIR:${NAME}>/${_name})
  endforeach()
endfunction()
