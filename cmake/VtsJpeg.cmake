# libjpeg (Tight's JPEG rectangles). The host takes Debian's libjpeg62-turbo-dev; the device
# build compiles the same version from Debian's source package, which
# scripts/fetch-debian-source.sh unpacks and checks into third_party/src/libjpeg-turbo: the
# static C library only, without the SIMD parts (they need NASM) and without the environment
# reads of its memory manager, which the device's runtime does not have.
set(VTS_JPEG_VERSION "1:2.1.5-2")

if(NOT WIN32)
    find_package(JPEG REQUIRED)
    add_library(vts_jpeg INTERFACE)
    target_link_libraries(vts_jpeg INTERFACE JPEG::JPEG)
    return()
endif()

set(jpeg_source ${PROJECT_SOURCE_DIR}/third_party/src/libjpeg-turbo)
set(jpeg_checked "")
if(EXISTS ${jpeg_source}/.checked)
    file(READ ${jpeg_source}/.checked jpeg_checked)
    string(STRIP "${jpeg_checked}" jpeg_checked)
endif()
if(NOT jpeg_checked STREQUAL VTS_JPEG_VERSION)
    message(FATAL_ERROR
        "libjpeg-turbo ${VTS_JPEG_VERSION} is not unpacked and checked in ${jpeg_source} "
        "(found '${jpeg_checked}'): run scripts/fetch-debian-source.sh libjpeg-turbo "
        "${VTS_JPEG_VERSION} (scripts/install-deps.sh does) and configure again.")
endif()

include(ExternalProject)
set(jpeg_binary ${CMAKE_BINARY_DIR}/third_party/libjpeg-turbo)
ExternalProject_Add(libjpeg_turbo_device
    SOURCE_DIR ${jpeg_source}
    BINARY_DIR ${jpeg_binary}
    CMAKE_ARGS
        -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
        -DCMAKE_BUILD_TYPE=Release
        -DCMAKE_INSTALL_PREFIX=${jpeg_binary}/unused-install
        -DCMAKE_POSITION_INDEPENDENT_CODE=OFF
        -DENABLE_SHARED=OFF
        -DENABLE_STATIC=ON
        -DWITH_SIMD=OFF
        -DWITH_TURBOJPEG=OFF
        -DWITH_ARITH_DEC=OFF
        -DWITH_ARITH_ENC=OFF
        "-DCMAKE_C_FLAGS=-DNO_GETENV -DNO_PUTENV"
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${jpeg_binary} --target jpeg-static
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${jpeg_binary}/libjpeg.a)

add_library(vts_jpeg_static STATIC IMPORTED GLOBAL)
set_target_properties(vts_jpeg_static PROPERTIES IMPORTED_LOCATION ${jpeg_binary}/libjpeg.a)
add_dependencies(vts_jpeg_static libjpeg_turbo_device)
add_library(vts_jpeg INTERFACE)
# jpeglib.h and its companions from the source, jconfig.h as the build made it.
target_include_directories(vts_jpeg SYSTEM INTERFACE ${jpeg_source} ${jpeg_binary})
target_link_libraries(vts_jpeg INTERFACE vts_jpeg_static)
