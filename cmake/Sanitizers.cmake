# RGSYNC_SANITIZE=address,undefined (or thread) instruments every target.
if(RGSYNC_SANITIZE)
  set(_san_flags -fsanitize=${RGSYNC_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_compile_options(${_san_flags} -g -O1)
  add_link_options(${_san_flags})
endif()

# rgsync_add_sanitizer_default_options(DIR): compiles the sanitizer runtimes'
# default options (cmake/sanitizer_default_options.cpp) into every executable
# defined in DIR and below, so that each program carries the options it needs
# however it is started. Deferred to the end of the top-level CMakeLists.txt
# (below), so that every executable is defined by then, wherever it is added.
function(rgsync_add_sanitizer_default_options dir)
  if(NOT RGSYNC_SANITIZE AND NOT RGSYNC_BUILD_FUZZ)
    return()
  endif()
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/sanitizer_default_options.cpp)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    rgsync_add_sanitizer_default_options("${subdir}")
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL rgsync_add_sanitizer_default_options ${PROJECT_SOURCE_DIR})
