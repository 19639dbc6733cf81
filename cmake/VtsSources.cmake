# Each subsystem folder contributes its portable files and the backend folder CMake picks.
# Entry functions are named *Main.cpp and are kept out of the libraries.
set(VTS_CORE_DIRS app server net rfb screen input auth ui geometry platform)

function(vts_collect out)
    set(files)
    foreach(dir ${ARGN})
        file(GLOB portable CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
        file(GLOB backend CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/${VTS_PLATFORM}/*.cpp)
        list(APPEND files ${portable} ${backend})
    endforeach()
    list(FILTER files EXCLUDE REGEX "Main\\.cpp$")
    set(${out} ${files} PARENT_SCOPE)
endfunction()
