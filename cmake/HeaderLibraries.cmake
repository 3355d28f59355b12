# The header-only libraries the programs use, from Debian's packages, as
# INTERFACE targets: halvex_cli11 (CLI11) and halvex_json (nlohmann-json).
# Natively they are the packages' own targets. A cross compiler finds no
# package for its target, and the packages point at /usr/include, which must
# stay off its path (the host's C library is there): a folder in the build
# tree makes the library's own folder alone visible, through a link.
if(CMAKE_CROSSCOMPILING)
  function(halvex_host_headers target header)
    find_path(${target}_DIR ${header} PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
              REQUIRED)
    get_filename_component(folder ${header} DIRECTORY)
    set(visible ${CMAKE_BINARY_DIR}/host-headers/${target})
    file(MAKE_DIRECTORY ${visible})
    file(CREATE_LINK ${${target}_DIR}/${folder} ${visible}/${folder} SYMBOLIC)
    add_library(${target} INTERFACE)
    target_include_directories(${target} SYSTEM INTERFACE ${visible})
  endfunction()
  halvex_host_headers(halvex_cli11 CLI/CLI.hpp)
  halvex_host_headers(halvex_json nlohmann/json.hpp)
else()
  find_package(CLI11 CONFIG REQUIRED)
  find_package(nlohmann_json CONFIG REQUIRED)
  add_library(halvex_cli11 INTERFACE)
  target_link_libraries(halvex_cli11 INTERFACE CLI11::CLI11)
  add_library(halvex_json INTERFACE)
  target_link_libraries(halvex_json INTERFACE nlohmann_json::nlohmann_json)
endif()
