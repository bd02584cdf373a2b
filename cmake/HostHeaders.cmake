# Header-only libraries for a cross build: CLI11 and nlohmann/json compile nothing for the target, so their headers
# come from the build machine, through a folder that holds only them (the host's include folder itself would put
# the host's C library before the target's).
set(QUORVIX_HOST_INCLUDE_DIR "/usr/include" CACHE PATH "The build machine's include folder (cross builds)")

if(CMAKE_CROSSCOMPILING)
    set(host_headers ${CMAKE_BINARY_DIR}/host-headers)
    file(MAKE_DIRECTORY ${host_headers})
    foreach(entry CLI nlohmann)
        if(NOT EXISTS ${QUORVIX_HOST_INCLUDE_DIR}/${entry})
            message(FATAL_ERROR "${QUORVIX_HOST_INCLUDE_DIR}/${entry} is missing: install libcli11-dev and "
                                "nlohmann-json3-dev")
        endif()
        file(CREATE_LINK ${QUORVIX_HOST_INCLUDE_DIR}/${entry} ${host_headers}/${entry} SYMBOLIC)
    endforeach()
    add_library(CLI11::CLI11 INTERFACE IMPORTED GLOBAL)
    set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${host_headers})
    add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
    set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${host_headers})
else()
    find_package(CLI11 CONFIG REQUIRED)
    find_package(nlohmann_json 3.10 REQUIRED)
endif()
