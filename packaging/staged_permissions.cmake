# SPDX-License-Identifier: MIT
# Run by cpack between staging and packing: cpack makes the staged
# directories under the builder's umask, so they get 0755 here.
file(GLOB_RECURSE directories LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
list(FILTER directories INCLUDE REGEX ".")
foreach(entry IN LISTS directories)
  if(IS_DIRECTORY "${entry}" AND NOT IS_SYMLINK "${entry}")
    file(CHMOD "${entry}" PERMISSIONS
         OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
