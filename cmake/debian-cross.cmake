# SPDX-License-Identifier: MIT
# Cross-builds with Debian's cross compiler for one Debian architecture and
# runs the target's programs under qemu-user:
#   cmake -S . -B DIR -DCMAKE_TOOLCHAIN_FILE=cmake/debian-cross.cmake \
#         -DEXPSUM_CROSS_ARCH=arm64 -DEXPSUM_CROSS_SYSROOT=SYSROOT
# SYSROOT holds the target's GMP (and GoogleTest) under usr/: in CI's
# cross jobs (.ci/cross_test.sh), the root of a chroot with the target's
# multiarch packages installed.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES EXPSUM_CROSS_ARCH EXPSUM_CROSS_SYSROOT)
if(NOT EXPSUM_CROSS_ARCH OR NOT IS_DIRECTORY "${EXPSUM_CROSS_SYSROOT}")
  message(FATAL_ERROR "debian-cross.cmake needs -DEXPSUM_CROSS_ARCH=ARCH and -DEXPSUM_CROSS_SYSROOT=DIR")
endif()

foreach(variable IN ITEMS DEB_HOST_GNU_TYPE DEB_HOST_MULTIARCH DEB_HOST_GNU_CPU)
  execute_process(COMMAND dpkg-architecture -a${EXPSUM_CROSS_ARCH} -q${variable}
                  OUTPUT_VARIABLE ${variable} OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${DEB_HOST_GNU_CPU})
set(CMAKE_LIBRARY_ARCHITECTURE ${DEB_HOST_MULTIARCH})
set(CMAKE_C_COMPILER ${DEB_HOST_GNU_TYPE}-gcc)
set(CMAKE_CXX_COMPILER ${DEB_HOST_GNU_TYPE}-g++)

set(CMAKE_FIND_ROOT_PATH "${EXPSUM_CROSS_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The target's headers before the build machine's /usr/include, which the
# cross compiler also searches.
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES
    "${EXPSUM_CROSS_SYSROOT}/usr/include/${DEB_HOST_MULTIARCH}" "${EXPSUM_CROSS_SYSROOT}/usr/include")
set(ENV{PKG_CONFIG_LIBDIR} "${EXPSUM_CROSS_SYSROOT}/usr/lib/${DEB_HOST_MULTIARCH}/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${EXPSUM_CROSS_SYSROOT}")
# dpkg-buildflags gives the target's hardening flags.
set(ENV{DEB_HOST_ARCH} ${EXPSUM_CROSS_ARCH})

# The cross toolchain's C library lives in /usr/TRIPLET; the target's GMP in
# the sysroot.
set(qemu_cpu ${DEB_HOST_GNU_CPU})
if(qemu_cpu STREQUAL "i686")
  set(qemu_cpu i386)
elseif(qemu_cpu STREQUAL "powerpc64le")
  set(qemu_cpu ppc64le)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR
    qemu-${qemu_cpu} -L /usr/${DEB_HOST_GNU_TYPE}
    -E LD_LIBRARY_PATH=${EXPSUM_CROSS_SYSROOT}/usr/lib/${DEB_HOST_MULTIARCH})
