# Product code is C++03 with pedantic errors in both builds; tests and tools are C++17.
set(VTS_PRODUCT_FLAGS -std=c++03 -pedantic-errors -Wall -Wextra -Werror)

function(vts_product_target target)
    target_compile_options(${target} PRIVATE ${VTS_PRODUCT_FLAGS})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF)
endfunction()

function(vts_test_target target)
    set_target_properties(${target} PROPERTIES CXX_STANDARD 17 CXX_STANDARD_REQUIRED ON)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()

if(WIN32)
    # No compiler DLLs beside the .exe.
    add_link_options(-static -static-libgcc -static-libstdc++)
    add_compile_definitions(UNICODE _UNICODE WINVER=0x0601 _WIN32_WINNT=0x0601)
endif()
