# wayland-scanner's output for one protocol description: its interface code
# and the client's or the compositor's header, made in
# ${CMAKE_CURRENT_BINARY_DIR}/protocols. `sources` gets the files made.
#
#   wayland_protocol(sources path/to/name.xml CLIENT|SERVER)
find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)

function(wayland_protocol sources xml side)
  get_filename_component(name ${xml} NAME_WE)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/protocols)
  if(side STREQUAL "CLIENT")
    set(header ${dir}/${name}-client-protocol.h)
    set(kind client-header)
  elseif(side STREQUAL "SERVER")
    set(header ${dir}/${name}-server-protocol.h)
    set(kind server-header)
  else()
    message(FATAL_ERROR "wayland_protocol: CLIENT or SERVER, not ${side}")
  endif()
  add_custom_command(
    OUTPUT ${header} ${dir}/${name}-${side}-protocol.c
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${WAYLAND_SCANNER} ${kind} ${xml} ${header}
    COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${dir}/${name}-${side}-protocol.c
    DEPENDS ${xml})
  set(${sources} ${${sources}} ${header} ${dir}/${name}-${side}-protocol.c PARENT_SCOPE)
endfunction()
