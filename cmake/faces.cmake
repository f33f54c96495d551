# Faces: what each layer of the source tree may include, made a fact of the
# build. A library compiles against a face of its own, a folder in the build
# tree that holds links to just the folders and headers its layer may name
# (and the headers those include in turn, which it needs to compile), instead
# of the whole source root. An include that runs the wrong way then fails to
# compile: "viewer/globals.h: No such file or directory".
#
# What the build cannot see - a header that is on a face only because a
# permitted header includes it - scripts/check_layers.sh guards.

# The PC's services: what a program or a kit may call of the virtual PC,
# the room pc/services (the machine and the devices are for the front ends,
# the tools and the tests). scripts/check_layers.sh reads this list.
set(QB_PC_SERVICES pc/services)

# The programs' faces, which the native build and the browser edition's
# (host/browser/web.cmake) both give them; their main.cpp also sees host/.
set(QB_VIEWER_FACE viewer textscreen sound pictures issue ${QB_PC_SERVICES})
set(QB_SETUP_FACE setup sound ${QB_PC_SERVICES})

# The headers ENTRY names: one header, or every header of a folder.
function(qb_face_headers entry out)
  set(root ${PROJECT_SOURCE_DIR})
  if(IS_DIRECTORY ${root}/${entry})
    file(GLOB_RECURSE found RELATIVE ${root} CONFIGURE_DEPENDS ${root}/${entry}/*.h ${root}/${entry}/*.inc)
  else()
    set(found ${entry})
  endif()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# qb_face(TARGET ENTRY...): TARGET sees the source tree only through the
# folders and headers ENTRY names (paths from the source root), plus what
# their headers include.
function(qb_face target)
  set(root ${PROJECT_SOURCE_DIR})
  set(face ${CMAKE_BINARY_DIR}/faces/${target})
  file(REMOVE_RECURSE ${face})
  set(folders "")
  set(pending "")
  foreach(entry IN LISTS ARGN)
    if(NOT EXISTS ${root}/${entry})
      message(FATAL_ERROR "qb_face(${target}): no ${entry} in the source tree")
    endif()
    if(IS_DIRECTORY ${root}/${entry})
      list(APPEND folders ${entry})
      get_filename_component(parent ${face}/${entry} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      file(CREATE_LINK ${root}/${entry} ${face}/${entry} SYMBOLIC)
    endif()
    qb_face_headers(${entry} headers)
    list(APPEND pending ${headers})
  endforeach()
  # Follow the includes of every header on the face to the headers they need.
  set(seen "")
  while(pending)
    list(POP_FRONT pending header)
    if(header IN_LIST seen OR NOT EXISTS ${root}/${header})
      continue()
    endif()
    list(APPEND seen ${header})
    set(inside FALSE)
    foreach(folder IN LISTS folders)
      string(FIND "${header}" "${folder}/" at)
      if(at EQUAL 0)
        set(inside TRUE)
      endif()
    endforeach()
    if(NOT inside)
      get_filename_component(parent ${face}/${header} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      file(CREATE_LINK ${root}/${header} ${face}/${header} SYMBOLIC)
    endif()
    file(STRINGS ${root}/${header} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+/[^\"]+\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" included "${line}")
      list(APPEND pending ${included})
    endforeach()
  endwhile()
  target_include_directories(${target} PRIVATE ${face})
  list(TRANSFORM seen PREPEND ${root}/)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${seen})
endfunction()
