# Cross build of the Windows backends with Debian's mingw-w64 (package g++-mingw-w64-x86-64-posix: the
# POSIX-threads variant, which has std::thread and std::mutex). The build compiles and links nothing else:
# Debian ships no mingw builds of spdlog or Boost, so sources are compiled against the host's header-only
# copies of Boost, spdlog and fmt (architecture-independent headers), and libraries stay object files.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Only the three header libraries are exposed, never the whole host include folder (its C library headers
# would shadow mingw's).
set(KVN_CROSS_HOST_HEADERS "${CMAKE_BINARY_DIR}/host-headers")
file(MAKE_DIRECTORY "${KVN_CROSS_HOST_HEADERS}")
foreach(lib boost spdlog fmt)
  if(NOT EXISTS "${KVN_CROSS_HOST_HEADERS}/${lib}")
    file(CREATE_LINK "/usr/include/${lib}" "${KVN_CROSS_HOST_HEADERS}/${lib}" SYMBOLIC)
  endif()
endforeach()

# Windows 10 API level; no min/max macros from windows.h.
set(CMAKE_CXX_FLAGS_INIT
    "-isystem ${KVN_CROSS_HOST_HEADERS} -DSPDLOG_HEADER_ONLY -DFMT_HEADER_ONLY -DBOOST_ALL_NO_LIB -D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00 -DNOMINMAX")
