# The native build: the creating tool, the portable core over platform/posix
# (for mksfx --verify, the fuzzers and the benchmark) and its tests.
if(NOT CMAKE_BUILD_TYPE)
    set(CMAKE_BUILD_TYPE Release)
endif()
# The one thing this tree takes from the Win32 build: its folder, built
# before (scripts/build does both). mksfx carries the stub and the language
# resources from there, and the e2e tests run its programs.
set(SFX_WIN32_BUILD ${SFX_ROOT}/build/win32 CACHE PATH "the Win32 build folder whose stub and language resources mksfx carries")
set(SFX_STUB ${SFX_WIN32_BUILD}/sfxstub.exe)
set(SFX_LANGUAGES ${SFX_WIN32_BUILD}/lang/languages.res)
option(SFX_FUZZ "build the libFuzzer targets (clang)" OFF)

# The core's small calls across files (a byte of input, a character step of
# a path) are inlined at link time: a few per cent off the native extraction
# of many small files. Not for the fuzzers, whose instrumentation wants the
# plain build.
include(CheckIPOSupported)
check_ipo_supported(RESULT SFX_IPO LANGUAGES C CXX)
if(SFX_IPO AND NOT SFX_FUZZ)
    set(CMAKE_INTERPROCEDURAL_OPTIMIZATION ON)
endif()

set(SFX_POSIX_SOURCES
    ${SFX_ROOT}/src/platform/posix/platform_posix.cpp
    ${SFX_ROOT}/src/platform/posix/wsprintf_posix.cpp
    ${SFX_ROOT}/src/platform/posix/posix_support.cpp
    ${SFX_ROOT}/src/platform/posix/memory_output.cpp
    ${SFX_ROOT}/src/platform/posix/ansi_names.cpp
    ${SFX_ROOT}/src/diag/fatal_report_posix.cpp
    ${SFX_ROOT}/src/diag/run_log_posix.cpp
    ${SFX_ROOT}/src/native/run_native.cpp
)
add_library(sfxcore STATIC ${SFX_CORE_SOURCES} ${SFX_POSIX_SOURCES})
target_include_directories(sfxcore PUBLIC ${SFX_ROOT}/src ${SFX_ROOT}/src/resources)
target_compile_options(sfxcore PRIVATE -Wall -Wextra -Wno-unused-parameter)
set_target_properties(sfxcore PROPERTIES POSITION_INDEPENDENT_CODE ON)

if(SFX_FUZZ)
    add_subdirectory(${SFX_ROOT}/tests/fuzz fuzz)
    return()
endif()

foreach(file ${SFX_STUB} ${SFX_LANGUAGES})
    if(NOT EXISTS ${file})
        message(FATAL_ERROR "${file} is missing: build the Win32 tree first (scripts/build does), "
            "or name its folder with -DSFX_WIN32_BUILD=FOLDER")
    endif()
endforeach()

# mksfx carries the stub inside itself; it lands at build/host/mksfx.
if(EXISTS ${SFX_ROOT}/tools/mksfx/CMakeLists.txt)
    add_subdirectory(${SFX_ROOT}/tools/mksfx tools/mksfx)
    set_target_properties(mksfx PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endif()
foreach(dir tests/unit/host tests/e2e tests/structure tests/lang)
    if(EXISTS ${SFX_ROOT}/${dir}/CMakeLists.txt)
        add_subdirectory(${SFX_ROOT}/${dir} ${dir})
    endif()
endforeach()

add_executable(sfxnative ${SFX_ROOT}/src/native/sfxnative_main.cpp)
target_link_libraries(sfxnative PRIVATE sfxcore)

# bench/crc_speed: UpdateCrc against zlib's crc32 (a benchmark, not a test).
find_package(ZLIB REQUIRED)
add_executable(crc_speed ${SFX_ROOT}/bench/crc_speed.cpp)
target_link_libraries(crc_speed PRIVATE sfxcore ZLIB::ZLIB)

# bench/inflate_speed: the decoder and CRC against libdeflate's (a benchmark,
# not a test); only where libdeflate is installed.
find_library(LIBDEFLATE deflate)
find_path(LIBDEFLATE_INCLUDE libdeflate.h)
if(LIBDEFLATE AND LIBDEFLATE_INCLUDE)
    add_executable(inflate_speed ${SFX_ROOT}/bench/inflate_speed.cpp)
    target_include_directories(inflate_speed PRIVATE ${LIBDEFLATE_INCLUDE})
    target_link_libraries(inflate_speed PRIVATE sfxcore ${LIBDEFLATE})
endif()
