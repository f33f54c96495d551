# The libraries the PC plays its music with, compiled for the browser from
# Debian's source trees (scripts/web_deps.sh puts them under QB_WEB_DEPS as
# libbinio/, adplug/, libopenmpt/): each library's own sources as its
# Makefile.am lists them, with the settings its configure would choose for
# this compiler, so no configure has to run. Targets: web_binio, web_adplug,
# web_openmpt; what a program includes (<adplug/...>, <libopenmpt/...>,
# <binio.h>) comes with them.
set(QB_WEB_DEPS "" CACHE PATH "the source trees of libbinio, AdPlug and libopenmpt (scripts/web_deps.sh)")
foreach(tree libbinio adplug libopenmpt)
  if(NOT IS_DIRECTORY "${QB_WEB_DEPS}/${tree}")
    message(FATAL_ERROR "QB_WEB_DEPS must name the directory scripts/web_deps.sh filled (${tree}/ is missing)")
  endif()
endforeach()
set(binio_dir ${QB_WEB_DEPS}/libbinio)
set(adplug_dir ${QB_WEB_DEPS}/adplug)
set(openmpt_dir ${QB_WEB_DEPS}/libopenmpt)
set(headers ${CMAKE_BINARY_DIR}/web-deps-include)

# The .cpp and .c files a Makefile.am names in the lists matching `lists`.
function(sources_of makefile_am lists out)
  file(STRINGS ${makefile_am} lines)
  get_filename_component(dir ${makefile_am} DIRECTORY)
  set(found "")
  set(in_list FALSE)
  foreach(line IN LISTS lines)
    # "NAME = a.c \", "NAME += b.cpp" or a continued line of a list.
    if(line MATCHES "^(${lists})[ \t]*\\+?=(.*)$")
      set(in_list TRUE)
      set(rest "${CMAKE_MATCH_2}")
    elseif(in_list AND line MATCHES "^[ \t]")
      set(rest "${line}")
    else()
      set(in_list FALSE)
      continue()
    endif()
    if(NOT rest MATCHES "\\\\[ \t]*$")
      set(in_list FALSE)
    endif()
    string(REGEX MATCHALL "[^ \t\\\\]+\\.(cpp|c)" files "${rest}")
    foreach(file IN LISTS files)
      list(APPEND found ${dir}/${file})
    endforeach()
  endforeach()
  if(NOT found)
    message(FATAL_ERROR "no sources found in ${makefile_am} for ${lists}")
  endif()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# libbinio: binio.h as its configure writes it for a standard C++ library.
function(write_binio_header template out)
  set(ENABLE_STRING 1)
  set(ENABLE_IOSTREAM 1)
  set(ISO_STDLIB 1)
  set(WITH_MATH 1)
  set(TYPE_INT "long long")
  set(TYPE_FLOAT "long double")
  configure_file(${template} ${out} @ONLY)
endfunction()
write_binio_header(${binio_dir}/src/binio.h.in ${headers}/binio/binio.h)
sources_of(${binio_dir}/src/Makefile.am "libbinio_la_SOURCES" binio_sources)
add_library(web_binio STATIC ${binio_sources})
target_include_directories(web_binio SYSTEM PUBLIC ${headers}/binio ${binio_dir}/src)

# AdPlug: the whole library (its player table names every player).
sources_of(${adplug_dir}/Makefile.am "src_libadplug_la_SOURCES" adplug_sources)
add_library(web_adplug STATIC ${adplug_sources})
target_compile_definitions(web_adplug PRIVATE stricmp=strcasecmp)
file(MAKE_DIRECTORY ${headers}/adplug-include)
file(CREATE_LINK ${adplug_dir}/src ${headers}/adplug-include/adplug SYMBOLIC)
target_include_directories(web_adplug SYSTEM PUBLIC ${headers}/adplug-include)
target_link_libraries(web_adplug PUBLIC web_binio)

# libopenmpt: the library alone, with no optional codec (the modules are
# plain samples), as configure --without-... sets it up.
sources_of(${openmpt_dir}/Makefile.am
  "MPT_FILES_COMMON|MPT_FILES_SOUNDBASE|MPT_FILES_SOUNDLIB|MPT_FILES_SOUNDDSP|MPT_FILES_SRC_MPT|MPT_FILES_SRC_OPENMPT|libopenmpt_la_SOURCES"
  openmpt_sources)
add_library(web_openmpt STATIC ${openmpt_sources})
# The version it reports, as configure.ac defines it.
file(STRINGS ${openmpt_dir}/configure.ac version_lines REGEX "^AC_DEFINE\\(\\[MPT_")
foreach(line IN LISTS version_lines)
  if(line MATCHES "^AC_DEFINE\\(\\[(MPT_[A-Z]+)\\], \\[([^]]*)\\]")
    target_compile_definitions(web_openmpt PRIVATE "${CMAKE_MATCH_1}=${CMAKE_MATCH_2}")
  endif()
endforeach()
target_compile_definitions(web_openmpt PRIVATE LIBOPENMPT_BUILD)
target_include_directories(web_openmpt PRIVATE ${openmpt_dir}/build/svn_version ${openmpt_dir} ${openmpt_dir}/src
                           ${openmpt_dir}/common)
target_include_directories(web_openmpt SYSTEM INTERFACE ${openmpt_dir})
target_compile_options(web_openmpt PRIVATE -fvisibility=hidden)

# Their own language levels (what their configure chose), and none of this
# project's warnings.
set_target_properties(web_binio web_adplug PROPERTIES CXX_STANDARD 14 CXX_EXTENSIONS ON)
set_target_properties(web_openmpt PROPERTIES CXX_STANDARD 17 CXX_EXTENSIONS OFF)
foreach(target web_binio web_adplug web_openmpt)
  target_compile_options(${target} PRIVATE -w)
endforeach()
