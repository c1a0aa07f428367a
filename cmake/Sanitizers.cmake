# RGSYNC_SANITIZE=address,undefined (or thread) instruments every target.
if(RGSYNC_SANITIZE)
  set(_san_flags -fsanitize=${RGSYNC_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_compile_options(${_san_flags} -g -O1)
  add_link_options(${_san_flags})
endif()
