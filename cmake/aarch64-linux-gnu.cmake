# Cross-builds for 64-bit ARM Linux with Debian's cross compiler and the
# arm64 libraries of a multiarch install (tools/install-arm64-packages.sh):
#   cmake -S . -B build-arm64 -G Ninja --toolchain cmake/aarch64-linux-gnu.cmake
# The tests then run under qemu-user, which ctest calls for each of them.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# The arm64 .pc files only, so no library of the build machine is taken.
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config CACHE FILEPATH "")

# Programs of the build machine; libraries, headers and packages of the
# target, which multiarch keeps in /usr under aarch64-linux-gnu.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# The arm64 loader and libraries are where multiarch put them, so qemu needs
# no prefix.
find_program(VORLENTA_QEMU_AARCH64 qemu-aarch64)
if(VORLENTA_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VORLENTA_QEMU_AARCH64})
endif()
