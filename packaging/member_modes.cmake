# SPDX-License-Identifier: MIT
# Run by cpack after it packs: cpack gives the members of a .deb's ar
# archive the modes of the files it wrote them from, so under the builder's
# umask.  Each member's mode field is set to 0644 in place, as dpkg-deb
# writes it.  An ar member header is 60 ASCII bytes: name 16, time 12,
# owner 6, group 6, mode 8, size 10, "`\n"; the data follows, padded to an
# even length.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  file(SIZE "${package}" package_size)
  set(offset 8)  # past "!<arch>\n"
  while(offset LESS package_size)
    file(READ "${package}" header OFFSET ${offset} LIMIT 60)
    string(SUBSTRING "${header}" 48 10 member_size)
    string(STRIP "${member_size}" member_size)
    if(NOT member_size MATCHES "^[0-9]+$")
      message(FATAL_ERROR "member_modes: ${package} is no ar archive at byte ${offset}")
    endif()
    math(EXPR mode_offset "${offset} + 40")
    execute_process(
      COMMAND printf "100644  "
      COMMAND dd "of=${package}" bs=1 seek=${mode_offset} conv=notrunc status=none
      COMMAND_ERROR_IS_FATAL ANY)
    math(EXPR offset "${offset} + 60 + ${member_size} + ${member_size} % 2")
  endwhile()
endforeach()
