# SPDX-License-Identifier: MIT
# Run by cpack between staging and packing: cpack stages under the
# builder's umask, and copies the source tree's modes into the tarball, so
# here directories and the files their owner may run get 0755, other files
# 0644, as a package and a release tarball should have them.
cmake_policy(VERSION 3.25)
set(public_read OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(public_run ${public_read} OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)
execute_process(
  COMMAND find "${CPACK_TEMPORARY_INSTALL_DIRECTORY}" -mindepth 1 ( -type d -o -type f -perm -u=x )
  OUTPUT_VARIABLE runnable OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" runnable "${runnable}")
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(entry IN LISTS entries)
  if(IS_SYMLINK "${entry}")
    continue()
  elseif(entry IN_LIST runnable)
    file(CHMOD "${entry}" PERMISSIONS ${public_run})
  else()
    file(CHMOD "${entry}" PERMISSIONS ${public_read})
  endif()
endforeach()
