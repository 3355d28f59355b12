# nlohmann-json, header-only, from Debian's nlohmann-json3-dev. The cross
# build takes the same header: its folder is linked into the build tree alone,
# so that the cross compiler never searches the host's /usr/include.
if(CMAKE_CROSSCOMPILING)
  find_path(HALVEX_NLOHMANN_JSON_DIR nlohmann/json.hpp PATHS /usr/include
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(include_dir ${CMAKE_BINARY_DIR}/nlohmann-json/include)
  file(MAKE_DIRECTORY ${include_dir})
  file(CREATE_LINK ${HALVEX_NLOHMANN_JSON_DIR}/nlohmann ${include_dir}/nlohmann SYMBOLIC)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
                        INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${include_dir}
                        INTERFACE_INCLUDE_DIRECTORIES ${include_dir})
else()
  find_package(nlohmann_json 3.10 REQUIRED)
endif()
