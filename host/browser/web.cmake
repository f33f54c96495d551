# The browser edition (scripts/web.sh, with Emscripten's toolchain): the
# viewer and setup compiled to WebAssembly with the browser's front end, and
# written with their pages, scripts and the issue's files into one static
# folder, QB_WEB_OUT. What the build-time tools make (the built-in font, the
# screen images, the FM song, the issue's data files) comes from a native
# build, QB_NATIVE_BUILD; libopenmpt, AdPlug and libbinio are compiled here
# from Debian's source trees (libraries.cmake).
set(QB_NATIVE_BUILD "" CACHE PATH "the native build whose generated sources and issue are used")
set(QB_WEB_OUT "${CMAKE_BINARY_DIR}/web" CACHE PATH "the static folder written")
if(NOT EXISTS "${QB_NATIVE_BUILD}/generated/builtin_font.cpp" OR NOT EXISTS "${QB_NATIVE_BUILD}/issue4/qb-04.004")
  message(FATAL_ERROR "QB_NATIVE_BUILD must name a native build with its generated sources and issue4/ built")
endif()

set(root ${PROJECT_SOURCE_DIR})
set(generated ${QB_NATIVE_BUILD}/generated)
# Exceptions carry a program's end (pc::Exit) and libopenmpt's errors.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)
include(${CMAKE_CURRENT_LIST_DIR}/libraries.cmake)
# Each library compiles against the face the native build gives it.
include(${root}/cmake/faces.cmake)

# The PC's four rooms as natively (cmake/pc_rooms.cmake).
include(${root}/cmake/pc_rooms.cmake)
qb_pc_rooms(FONT ${generated}/builtin_font.cpp DEVICES_LIBS web_adplug)

foreach(kit textscreen pictures)
  file(GLOB sources CONFIGURE_DEPENDS ${root}/${kit}/*.cpp)
  add_library(qb${kit} STATIC ${sources})
  target_link_libraries(qb${kit} PUBLIC qbpc)
  qb_face(qb${kit} ${kit} ${QB_PC_SERVICES})
endforeach()
file(GLOB sound_sources CONFIGURE_DEPENDS ${root}/sound/*.cpp)
add_library(qbsound STATIC ${sound_sources} ${QB_NATIVE_BUILD}/sound/embeddedsong.cpp)
target_link_libraries(qbsound PUBLIC qbpc PRIVATE web_openmpt)
qb_face(qbsound sound ${QB_PC_SERVICES})

file(GLOB screen_sources ${generated}/screen_*.cpp)
file(GLOB viewer_sources CONFIGURE_DEPENDS ${root}/viewer/*.cpp)
list(REMOVE_ITEM viewer_sources ${root}/viewer/main.cpp)
add_library(qbviewer STATIC ${viewer_sources} ${screen_sources})
target_link_libraries(qbviewer PUBLIC qbtextscreen qbsound qbpictures)
qb_face(qbviewer ${QB_VIEWER_FACE})

# The browser's front end and what of host/ a program's main needs: the
# core the front ends share, which sees pc/ and itself alone, as natively.
set(core_sources cp437 issue_place refresh_plan run_plan)
list(TRANSFORM core_sources PREPEND ${root}/host/core/)
list(TRANSFORM core_sources APPEND .cpp)
add_library(qbhostcore STATIC ${core_sources})
target_link_libraries(qbhostcore PUBLIC qbpc)
qb_face(qbhostcore host/core pc)
file(GLOB browser_sources CONFIGURE_DEPENDS ${root}/host/browser/*.cpp)
add_library(qbbrowser STATIC ${browser_sources})
target_link_libraries(qbbrowser PUBLIC qbhostcore qbpc)
qb_face(qbbrowser host/browser host/core pc)

set(browser ${root}/host/browser)
# Asyncify turns the front end's sleep into a return to the browser's event
# loop; its saved stack must hold the deepest wait (a key read inside a
# menu inside an article).
set(link_options
  -sASYNCIFY -sASYNCIFY_IMPORTS=[qb_sleep] -sASYNCIFY_STACK_SIZE=131072
  -sMODULARIZE -sENVIRONMENT=web -sALLOW_MEMORY_GROWTH -sINITIAL_MEMORY=33554432
  -sEXPORTED_RUNTIME_METHODS=[FS,addRunDependency,removeRunDependency]
  --js-library ${browser}/library.js)

add_executable(quillbyte ${root}/viewer/main.cpp)
target_link_libraries(quillbyte PRIVATE qbviewer qbbrowser)
qb_face(quillbyte ${QB_VIEWER_FACE} host)
# libopenmpt never calls back into the PC (it mixes from memory and logs to
# nothing), so no sleep has its code on the stack: Asyncify leaves it as it
# is, and the viewer is a sixth smaller.
target_link_options(quillbyte PRIVATE "-sASYNCIFY_REMOVE=[\"OpenMPT::*\",\"openmpt::*\"]")
add_executable(setup ${root}/setup/main.cpp ${root}/setup/setup.cpp)
target_link_libraries(setup PRIVATE qbpc qbbrowser)
qb_face(setup ${QB_SETUP_FACE} host)
foreach(program quillbyte setup)
  set(factory QuillByteViewer)
  if(program STREQUAL setup)
    set(factory QuillByteSetup)
  endif()
  target_link_options(${program} PRIVATE ${link_options} -sEXPORT_NAME=${factory})
  set_target_properties(${program} PROPERTIES SUFFIX .js RUNTIME_OUTPUT_DIRECTORY ${QB_WEB_OUT}
                        LINK_DEPENDS ${browser}/library.js)
endforeach()

# The pages, their scripts and the issue's files.
file(GLOB issue_files RELATIVE ${QB_NATIVE_BUILD}/issue4 ${QB_NATIVE_BUILD}/issue4/*)
list(SORT issue_files)
list(TRANSFORM issue_files PREPEND "'" OUTPUT_VARIABLE quoted)
list(TRANSFORM quoted APPEND "'")
string(JOIN ", " QB_WEB_ISSUE_FILES ${quoted})
set(QB_WEB_SETUP_FILES "'SOUND.CFG'")
configure_file(${browser}/index.html.in ${QB_WEB_OUT}/index.html @ONLY)
configure_file(${browser}/setup.html.in ${QB_WEB_OUT}/setup.html @ONLY)
set(copied "")
set(page_files page.js page.css sound_worklet.js storage.js touch.js manifest.webmanifest icon.svg)
foreach(file ${page_files})
  add_custom_command(OUTPUT ${QB_WEB_OUT}/${file}
    COMMAND ${CMAKE_COMMAND} -E copy ${browser}/${file} ${QB_WEB_OUT}/${file}
    DEPENDS ${browser}/${file})
  list(APPEND copied ${QB_WEB_OUT}/${file})
endforeach()
# The icons a phone's home screen or an installed app shows, drawn from the
# title picture by the native build's qbtool, as the desktop icons are.
set(qbtool ${QB_NATIVE_BUILD}/tools/qbtool/qbtool)
set(icon_files "")
foreach(size 192 512)
  add_custom_command(OUTPUT ${QB_WEB_OUT}/icon-${size}.png
    COMMAND ${qbtool} icon ${QB_NATIVE_BUILD}/issue4/qb-04.007 ${size} --png ${QB_WEB_OUT}/icon-${size}.png
    DEPENDS ${qbtool} ${QB_NATIVE_BUILD}/issue4/qb-04.007)
  list(APPEND copied ${QB_WEB_OUT}/icon-${size}.png)
  list(APPEND icon_files icon-${size}.png)
endforeach()
# The two files the programs write come from their sources, never from the
# native build's issue directory, where a run of the viewer counts runs.
foreach(file IN LISTS issue_files)
  if(file STREQUAL "qb-04.008" OR file STREQUAL "SOUND.CFG")
    set(from ${CMAKE_SOURCE_DIR}/issue/preferences/${file})
  else()
    set(from ${QB_NATIVE_BUILD}/issue4/${file})
  endif()
  add_custom_command(OUTPUT ${QB_WEB_OUT}/issue4/${file}
    COMMAND ${CMAKE_COMMAND} -E copy ${from} ${QB_WEB_OUT}/issue4/${file}
    DEPENDS ${from})
  list(APPEND copied ${QB_WEB_OUT}/issue4/${file})
endforeach()
# The service worker keeps every file of the folder, by a version made from
# their contents.
set(kept index.html setup.html quillbyte.js quillbyte.wasm setup.js setup.wasm ${page_files} ${icon_files})
foreach(file IN LISTS issue_files)
  list(APPEND kept issue4/${file})
endforeach()
string(JOIN "," kept_list ${kept})
add_custom_command(OUTPUT ${QB_WEB_OUT}/service_worker.js
  COMMAND ${CMAKE_COMMAND} -DIN=${browser}/service_worker.js.in -DOUT=${QB_WEB_OUT} -DFILES=${kept_list}
          -P ${browser}/service_worker.cmake
  DEPENDS ${copied} ${browser}/service_worker.js.in ${browser}/service_worker.cmake quillbyte setup
          ${QB_WEB_OUT}/index.html ${QB_WEB_OUT}/setup.html)
add_custom_target(web_files ALL DEPENDS ${copied} ${QB_WEB_OUT}/service_worker.js)
