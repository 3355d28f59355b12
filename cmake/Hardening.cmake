# Debian's hardening for the programs we ship, as dpkg-buildflags gives it
# with hardening=+all: stack protector, format checks, _FORTIFY_SOURCE where
# optimised, position-independent executables and full RELRO. The sanitizer
# presets check the same calls their own way and leave _FORTIFY_SOURCE out.
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  # Some compilers define it already, at another level.
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endif()
if(WIN32)
  # mingw-w64 takes the stack protector's and the fortified calls' code from
  # libssp, which the driver links when it sees the flag; address-space
  # randomisation (64-bit), no executable data.
  add_link_options(-fstack-protector-strong -Wl,--dynamicbase,--nxcompat,--high-entropy-va)
else()
  add_link_options(-Wl,-z,relro,-z,now)
endif()
