# BearSSL (TLS for VeNCrypt and wss://). The host links Debian's libbearssl-dev; the device
# build compiles the library from Debian's source package of the same version, which
# scripts/fetch-debian-source.sh unpacks and checks into third_party/src/bearssl.
set(VTS_BEARSSL_VERSION "0.6+dfsg.1-3")

if(WIN32)
    set(bearssl_tree ${PROJECT_SOURCE_DIR}/third_party/src/bearssl)
    if(NOT EXISTS ${bearssl_tree}/.checked)
        message(FATAL_ERROR "BearSSL source missing or unchecked: run "
            "scripts/fetch-debian-source.sh bearssl ${VTS_BEARSSL_VERSION} "
            "(scripts/install-deps.sh does) to unpack it into ${bearssl_tree}")
    endif()
    file(READ ${bearssl_tree}/.checked bearssl_checked)
    string(STRIP "${bearssl_checked}" bearssl_checked)
    if(NOT bearssl_checked STREQUAL VTS_BEARSSL_VERSION)
        message(FATAL_ERROR "BearSSL source in ${bearssl_tree} is version ${bearssl_checked}, "
            "expected ${VTS_BEARSSL_VERSION}: run scripts/fetch-debian-source.sh bearssl "
            "${VTS_BEARSSL_VERSION}")
    endif()
    file(GLOB_RECURSE bearssl_sources CONFIGURE_DEPENDS ${bearssl_tree}/src/*.c)
    add_library(bearssl STATIC ${bearssl_sources})
    target_include_directories(bearssl PUBLIC ${bearssl_tree}/inc PRIVATE ${bearssl_tree}/src)
    # The device has neither /dev/urandom nor the ANSI CryptoAPI entry points BearSSL's own
    # seeder calls, and the server validates no certificates against the clock: the engines
    # are seeded by our code from the platform's random source, and nothing reads the time.
    # RDRAND is left out as the device's processor may lack it.
    target_compile_definitions(bearssl PRIVATE
        BR_USE_URANDOM=0 BR_USE_WIN32_RAND=0 BR_RDRAND=0
        BR_USE_UNIX_TIME=0 BR_USE_WIN32_TIME=0)
    # Win32 keeps the stack 4-byte aligned while GCC puts the SSE locals of the AES-NI, PCLMUL
    # and SSE2 code at 16: told so, each such function aligns its own frame (without it the
    # first GCM record on the pending table's thread faults).
    target_compile_options(bearssl PRIVATE -O2 -w -mincoming-stack-boundary=2)
    set(VTS_BEARSSL_LIBRARY bearssl)
else()
    find_path(VTS_BEARSSL_INCLUDE bearssl.h REQUIRED)
    find_library(VTS_BEARSSL_LIB NAMES bearssl REQUIRED)
    add_library(bearssl_host INTERFACE)
    target_include_directories(bearssl_host INTERFACE ${VTS_BEARSSL_INCLUDE})
    target_link_libraries(bearssl_host INTERFACE ${VTS_BEARSSL_LIB})
    set(VTS_BEARSSL_LIBRARY bearssl_host)
endif()
