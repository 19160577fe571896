# Debian's hardening flags (dpkg-buildflags with hardening=+all, bindnow
# included), written out so that a build needs no dpkg-dev: fortified libc
# calls, stack protection, format checks, read-only relocations resolved at
# start. Source paths are mapped to "." so that where the tree was checked
# out leaves no trace in the binary.
option(CONFTRADE_HARDENING "Build with Debian's hardening flags (as the package is built)" OFF)
if(CONFTRADE_HARDENING)
  add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -fstack-protector-strong -Wformat
                      -Werror=format-security -Wdate-time "-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.")
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
