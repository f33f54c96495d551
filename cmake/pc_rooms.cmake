# The virtual PC in four rooms, each a library that sees only itself and the
# rooms below it, so an include that runs up fails to compile:
#   qbpc           pc/services   what a program calls (the programs see only this)
#   qbpc_machine   pc/machine    the machine that wires the devices
#   qbpc_devices   pc/devices    the devices, one a file
#   qbpc_hostlink  pc/hostlink   where the PC meets its host
# The native build (pc/CMakeLists.txt) and the browser edition's
# (host/browser/web.cmake) both make them here, with their own built-in font
# source and the libraries the host link and the devices link to.
# qb_pc_rooms(FONT source HOSTLINK_LIBS libs... DEVICES_LIBS libs...)
function(qb_pc_rooms)
  cmake_parse_arguments(PC "" "FONT" "HOSTLINK_LIBS;DEVICES_LIBS" ${ARGN})
  set(pc ${PROJECT_SOURCE_DIR}/pc)
  foreach(room hostlink devices machine services)
    file(GLOB ${room}_sources CONFIGURE_DEPENDS ${pc}/${room}/*.cpp)
  endforeach()

  add_library(qbpc_hostlink STATIC ${hostlink_sources})
  target_link_libraries(qbpc_hostlink PUBLIC ${PC_HOSTLINK_LIBS})
  qb_face(qbpc_hostlink pc/hostlink)

  add_library(qbpc_devices STATIC ${devices_sources} ${PC_FONT})
  target_link_libraries(qbpc_devices PUBLIC qbpc_hostlink ${PC_DEVICES_LIBS})
  qb_face(qbpc_devices pc/devices pc/hostlink)

  add_library(qbpc_machine STATIC ${machine_sources})
  target_link_libraries(qbpc_machine PUBLIC qbpc_devices)
  qb_face(qbpc_machine pc/machine pc/devices pc/hostlink)

  add_library(qbpc STATIC ${services_sources})
  target_link_libraries(qbpc PUBLIC qbpc_machine)
  qb_face(qbpc pc)
endfunction()
