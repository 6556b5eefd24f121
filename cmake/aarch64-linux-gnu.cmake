# Cross build for arm64 with Debian's aarch64 cross compiler, against the
# arm64 multiarch libraries under /usr/lib/aarch64-linux-gnu (scripts/setup
# arm64 installs both). The programs that the build and the tests run (test
# discovery, the manual page, the suite itself) run under qemu-user, which
# finds the arm64 dynamic loader and libraries where multiarch put them.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)

# pkg-config reads the arm64 .pc files only
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
