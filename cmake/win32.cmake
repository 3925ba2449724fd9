# The stub, its Win32 unit tests and the e2e test driver (cross build).
set(SFX_STRIP -s CACHE STRING "strip flag of the stub (empty keeps symbols for profiling)")
# Arguments pushed rather than stored (GCC keeps storing them while it
# probes the stack, hence no probes): 6 KB less code. Without probes no frame
# may pass the guard page below the stack, so a frame near a page is an error,
# and so is one whose size is known only at run time. Static data aligned as
# the ABI asks, not to 32 bytes for vector loads that a stub without SSE never
# makes: 140 bytes.
set(SFX_SIZE_FLAGS -Os -malign-data=abi -ffunction-sections -fno-asynchronous-unwind-tables -fomit-frame-pointer
    -mpreferred-stack-boundary=2 -mno-accumulate-outgoing-args -mno-stack-arg-probe
    -Werror=frame-larger-than=4000 -Werror=vla -Werror=alloca)
set(SFX_CXX_FLAGS -fno-exceptions -fno-rtti -fno-threadsafe-statics)

# Window system, shell, common controls, path helpers and the registry are
# bound on first use (a process that only hands over to its copy loads
# almost nothing), through thunks of our own (cmake/make-delay-lib.sh); the
# callers must not see dllimport declarations, which would bind them through
# the import table at load time.
set(SFX_DELAY_DLLS user32 gdi32 shell32 comctl32 shlwapi advapi32)
set(SFX_DELAY_LIBS ${CMAKE_BINARY_DIR}/delay/libsfx_delay.a)
add_custom_command(OUTPUT ${SFX_DELAY_LIBS}
    COMMAND sh ${SFX_ROOT}/cmake/make-delay-lib.sh ${CMAKE_BINARY_DIR}/delay ${SFX_DELAY_DLLS}
    DEPENDS ${SFX_ROOT}/cmake/make-delay-lib.sh VERBATIM)
add_custom_target(delay_libs DEPENDS ${SFX_DELAY_LIBS})

set(SFX_WIN32_SOURCES
    ${SFX_ROOT}/src/platform/win32/platform_win32.cpp
    ${SFX_ROOT}/src/platform/win32/delay_load.cpp
    ${SFX_ROOT}/src/diag/fatal_report_win32.cpp
    ${SFX_ROOT}/src/diag/run_log_win32.cpp
    ${SFX_ROOT}/src/startup/check_image.cpp
    ${SFX_ROOT}/src/startup/relaunch.cpp
    ${SFX_ROOT}/src/startup/run_program.cpp
    ${SFX_ROOT}/src/startup/password_file.cpp
    ${SFX_ROOT}/src/startup/ui_language.cpp
    ${SFX_ROOT}/src/ui/main_dialog.cpp
    ${SFX_ROOT}/src/ui/screen_position.cpp
    ${SFX_ROOT}/src/ui/meter.cpp
    ${SFX_ROOT}/src/ui/message_pump.cpp
    ${SFX_ROOT}/src/ui/password_dialog.cpp
    ${SFX_ROOT}/src/launch/launcher.cpp
)

# The decoder and the launcher in sfxcore are the stub's own objects
# (sfxstub_apart, below), so the programs and tests over sfxcore run them.
set(SFX_PER_FILE_SOURCES ${SFX_CORE_SOURCES} ${SFX_WIN32_SOURCES})
list(REMOVE_ITEM SFX_PER_FILE_SOURCES ${SFX_ROOT}/src/unzip/inflate.cpp ${SFX_ROOT}/src/launch/launcher.cpp)
add_library(sfxcore STATIC ${SFX_PER_FILE_SOURCES} $<TARGET_OBJECTS:sfxstub_apart>)
target_include_directories(sfxcore PUBLIC ${SFX_ROOT}/src)
# Kernel functions called through the address table, without the tool
# chain's jump of eight bytes each: most have one or two callers.
set(SFX_WIN32_DEFINITIONS DECLSPEC_IMPORT= "WINBASEAPI=__declspec(dllimport)" WINVER=0x0601 _WIN32_WINNT=0x0601 _WIN32_IE=0x0600)
target_compile_definitions(sfxcore PUBLIC ${SFX_WIN32_DEFINITIONS})
target_compile_options(sfxcore PRIVATE ${SFX_SIZE_FLAGS} $<$<COMPILE_LANGUAGE:CXX>:${SFX_CXX_FLAGS}>)
# The decoder is built for speed: about 3 KB more stub, and a third less
# time per byte under Wine than at -Os. Its code unaligned: 128 bytes less, at
# the same speed (bench/inflate_speed32 under Wine).
set_source_files_properties(${SFX_ROOT}/src/unzip/inflate.cpp PROPERTIES COMPILE_OPTIONS
    "-O2;-falign-functions=1;-falign-jumps=1;-falign-loops=1;-falign-labels=1")
# A frame of more than a page (the launcher's wide paths): probed as the tool
# chain does.
set_source_files_properties(${SFX_ROOT}/src/launch/launcher.cpp
    PROPERTIES COMPILE_OPTIONS "-maccumulate-outgoing-args;-mstack-arg-probe;-Wno-frame-larger-than")
# One section per file rather than per function: gas pads every section to
# four bytes, and the stub uses every function of these files. The decoder
# keeps its own build.
set(SFX_PACKED_SOURCES ${SFX_CORE_SOURCES} ${SFX_WIN32_SOURCES} ${SFX_ROOT}/src/startup/winmain.cpp
    ${SFX_ROOT}/src/startup/entry.cpp)
list(REMOVE_ITEM SFX_PACKED_SOURCES ${SFX_ROOT}/src/unzip/inflate.cpp)
set_property(SOURCE ${SFX_PACKED_SOURCES} APPEND PROPERTY COMPILE_OPTIONS -fno-function-sections)
# What runs once per file, dialog or start at GCC's smallest: all but the
# paths of every byte (CRC, decryption, the entry's buffers) and of every
# 2048 of them (the file calls, the archive's volumes, the abort check, the
# meter).
set(SFX_COLD_SOURCES ${SFX_PACKED_SOURCES})
list(REMOVE_ITEM SFX_COLD_SOURCES ${SFX_ROOT}/src/container/crc32.cpp ${SFX_ROOT}/src/unzip/decrypt.cpp
    ${SFX_ROOT}/src/unzip/extract.cpp ${SFX_ROOT}/src/unzip/entry_buffers.cpp
    ${SFX_ROOT}/src/platform/win32/platform_win32.cpp ${SFX_ROOT}/src/container/volumes.cpp
    ${SFX_ROOT}/src/ui/message_pump.cpp ${SFX_ROOT}/src/ui/meter.cpp)
set_property(SOURCE ${SFX_COLD_SOURCES} APPEND PROPERTY COMPILE_OPTIONS -Oz)
add_dependencies(sfxcore delay_libs)
# Delay-load libraries first, then the usual defaults for the rest.
target_link_libraries(sfxcore PUBLIC ${SFX_DELAY_LIBS} kernel32)
target_link_options(sfxcore PUBLIC -static -static-libgcc -static-libstdc++)
# The thunks' common entry (delay_load.cpp) from the core, which the linker
# has passed when the thunks ask for it.
target_link_options(sfxcore PUBLIC -Wl,-u,___SfxDelayEntry)

# The stub's sections and their place in the file (cmake/sfxstub.ld, cmake/pack-stub.py).
find_program(SFX_PYTHON python3 REQUIRED)
# Terminal-server aware, as MS link marks programs: on a terminal server the
# system gives it the real Windows folder and registry, not per-user copies.
function(sfx_stub_layout target)
    target_link_options(${target} PRIVATE -Wl,-T,${SFX_ROOT}/cmake/sfxstub.ld -Wl,--tsaware)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${SFX_ROOT}/cmake/sfxstub.ld ${SFX_ROOT}/cmake/pack-stub.py)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${SFX_PYTHON} ${SFX_ROOT}/cmake/pack-stub.py $<TARGET_FILE:${target}> VERBATIM)
endfunction()

set(SFX_RC ${SFX_ROOT}/src/resources/sfxstub.rc)
include_directories($<$<COMPILE_LANGUAGE:RC>:${CMAKE_BINARY_DIR}/manifest>)
set_source_files_properties(${SFX_RC} PROPERTIES OBJECT_DEPENDS
    "${SFX_ROOT}/src/resources/sfx.manifest;${SFX_ROOT}/src/resources/message_table.inc;${SFX_ROOT}/src/resources/sfx.ico;${SFX_ROOT}/src/resources/resource_ids.h")

# The stub's own code as one unit built with -fwhole-program: the compiler
# sees every call, keeps what is called, and passes the arguments of the
# unit's functions in registers (1,536 bytes less than the same files one by
# one). The decoder keeps its build, and the launcher its probed frame, in
# objects apart; cmake/sfxstub-unit-shared.inc names what they take from the
# unit. A function called once stays out of its caller, as across files
# before: merged, the start-up helpers' buffers would take a frame past the
# page it must keep within. The files of sfxcore's -Os stay at -Os.
set(SFX_UNIT ${CMAKE_BINARY_DIR}/stub_unit/sfxstub_unit.cpp)
set(SFX_UNIT_TEXT "// Generated by cmake/win32.cmake: the stub's code but the decoder and the launcher.\n")
foreach(source ${SFX_PACKED_SOURCES})
    if(source STREQUAL ${SFX_ROOT}/src/launch/launcher.cpp)
        continue()
    elseif(source IN_LIST SFX_COLD_SOURCES)
        string(APPEND SFX_UNIT_TEXT "#include \"${source}\"\n")
    else()
        string(APPEND SFX_UNIT_TEXT "#pragma GCC push_options\n#pragma GCC optimize (\"Os\")\n"
            "#include \"${source}\"\n#pragma GCC pop_options\n")
    endif()
endforeach()
string(APPEND SFX_UNIT_TEXT "#include \"${SFX_ROOT}/cmake/sfxstub-unit-shared.inc\"\n")
file(GENERATE OUTPUT ${SFX_UNIT} CONTENT "${SFX_UNIT_TEXT}")
# The unit's flags, for the stub and for core_tests (tests/unit/win32).
set(SFX_UNIT_FLAGS ${SFX_SIZE_FLAGS} $<$<COMPILE_LANGUAGE:CXX>:${SFX_CXX_FLAGS}
    -Oz -fno-function-sections -fwhole-program -fno-inline-functions-called-once>)
add_library(sfxstub_apart OBJECT ${SFX_ROOT}/src/unzip/inflate.cpp ${SFX_ROOT}/src/launch/launcher.cpp)
target_include_directories(sfxstub_apart PRIVATE ${SFX_ROOT}/src)
target_compile_definitions(sfxstub_apart PRIVATE ${SFX_WIN32_DEFINITIONS})
target_compile_options(sfxstub_apart PRIVATE ${SFX_SIZE_FLAGS} ${SFX_CXX_FLAGS})
function(sfx_stub_program target)
    add_executable(${target} WIN32 ${SFX_UNIT} $<TARGET_OBJECTS:sfxstub_apart> ${SFX_RC})
    target_include_directories(${target} PRIVATE ${SFX_ROOT}/src)
    target_compile_definitions(${target} PRIVATE ${SFX_WIN32_DEFINITIONS})
    target_compile_options(${target} PRIVATE ${SFX_UNIT_FLAGS})
    add_dependencies(${target} delay_libs)
    # Without the start-up files the C runtime and libgcc come in by name.
    target_link_libraries(${target} PRIVATE ${SFX_DELAY_LIBS} kernel32 msvcrt gcc)
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++
        ${SFX_STRIP} -Wl,--gc-sections -nostartfiles -Wl,-e,_SfxEntry)
    # No link time in the header: the same commit gives the same bytes.
    target_link_options(${target} PRIVATE -Wl,--no-insert-timestamp)
    sfx_stub_layout(${target})
endfunction()
sfx_stub_program(sfxstub)

# The manifest as the stub carries it: without the line breaks and the
# indentation between its elements. The same with no code page setting, which
# leaves the process in the system's ANSI code page, as Windows before 10 1903
# runs it: for the tests of that path.
file(READ ${SFX_ROOT}/src/resources/sfx.manifest SFX_MANIFEST_TEXT)
string(REGEX REPLACE "\n *" " " SFX_MANIFEST_TEXT "${SFX_MANIFEST_TEXT}")
string(REPLACE "> <" "><" SFX_MANIFEST_TEXT "${SFX_MANIFEST_TEXT}")
string(STRIP "${SFX_MANIFEST_TEXT}" SFX_MANIFEST_TEXT)
string(REGEX REPLACE "<activeCodePage[^>]*>[^<]*</activeCodePage>" "" SFX_LEGACY_MANIFEST_TEXT "${SFX_MANIFEST_TEXT}")
file(WRITE ${CMAKE_BINARY_DIR}/manifest/sfx_packed.manifest "${SFX_MANIFEST_TEXT}")
file(WRITE ${CMAKE_BINARY_DIR}/legacy/sfx_legacy.manifest "${SFX_LEGACY_MANIFEST_TEXT}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${SFX_ROOT}/src/resources/sfx.manifest)
sfx_stub_program(sfxstub_legacy)
target_compile_definitions(sfxstub_legacy PRIVATE $<$<COMPILE_LANGUAGE:RC>:SFX_LEGACY_MANIFEST>)
target_include_directories(sfxstub_legacy PRIVATE $<$<COMPILE_LANGUAGE:RC>:${CMAKE_BINARY_DIR}/legacy>)

# The stub's texts in other languages (src/resources/po), for mksfx to carry:
# one resource file of every language's string table and dialogs, and the
# translators' template beside it.
set(SFX_LANG_DIR ${CMAKE_BINARY_DIR}/lang)
file(GLOB SFX_PO_FILES CONFIGURE_DEPENDS ${SFX_ROOT}/src/resources/po/*.po)
add_custom_command(OUTPUT ${SFX_LANG_DIR}/languages.res ${SFX_LANG_DIR}/sfx.pot
    COMMAND ${CMAKE_COMMAND} -E make_directory ${SFX_LANG_DIR}
    COMMAND ${SFX_PYTHON} ${SFX_ROOT}/tools/lang/sfxlang.py rc ${SFX_LANG_DIR}/languages.rc
    COMMAND ${SFX_PYTHON} ${SFX_ROOT}/tools/lang/sfxlang.py pot ${SFX_LANG_DIR}/sfx.pot
    COMMAND ${CMAKE_RC_COMPILER} -c 65001 -I ${SFX_ROOT}/src/resources ${SFX_LANG_DIR}/languages.rc
        -O res -o ${SFX_LANG_DIR}/languages.res
    DEPENDS ${SFX_PO_FILES} ${SFX_ROOT}/tools/lang/sfxlang.py ${SFX_RC} ${SFX_ROOT}/src/resources/message_table.inc
        ${SFX_ROOT}/src/resources/resource_ids.h ${SFX_ROOT}/src/diag/messages.h ${SFX_ROOT}/src/format/ui_languages.h
    COMMENT "Building the language resources" VERBATIM)
add_custom_target(sfx_languages ALL DEPENDS ${SFX_LANG_DIR}/languages.res)

# Win32 unit tests and test programs, run under Wine by ctest.
if(EXISTS ${SFX_ROOT}/tests/unit/win32/CMakeLists.txt)
    add_subdirectory(${SFX_ROOT}/tests/unit/win32 unit)
endif()
if(EXISTS ${SFX_ROOT}/tests/driver/CMakeLists.txt)
    add_subdirectory(${SFX_ROOT}/tests/driver driver)
endif()
add_subdirectory(${SFX_ROOT}/tests/ui ui)

# bench/io_calls: the stub's 2048-byte writes and reads alone, under Wine (a
# benchmark, not a test).
add_executable(io_calls ${SFX_ROOT}/bench/io_calls.cpp)
target_link_libraries(io_calls PRIVATE sfxcore)
target_link_options(io_calls PRIVATE -static)

# bench/file_floor: making many small files and nothing else, under Wine (a
# benchmark, not a test).
add_executable(file_floor ${SFX_ROOT}/bench/file_floor.cpp)
target_link_libraries(file_floor PRIVATE sfxcore)
target_link_options(file_floor PRIVATE -static)

# bench/inflate_speed's Win32 build: the stub's decoder in memory, under Wine.
add_executable(inflate_speed32 EXCLUDE_FROM_ALL ${SFX_ROOT}/bench/inflate_speed.cpp)
target_link_libraries(inflate_speed32 PRIVATE sfxcore)
target_link_options(inflate_speed32 PRIVATE -static)

# The bench builds of the stub and of engine_stub: the same programs with the
# extraction phase timed inside (bench/stub_timing.cpp), for bench/run only.
set(SFX_BENCH_WRAP -Wl,--wrap=_Z13RunExtractionv)
# These two stay on sfxcore's objects: the wrap needs a call between objects.
add_executable(sfxstub_bench WIN32 EXCLUDE_FROM_ALL ${SFX_ROOT}/src/startup/winmain.cpp
    ${SFX_ROOT}/src/startup/entry.cpp ${SFX_ROOT}/bench/stub_timing.cpp ${SFX_RC})
target_compile_options(sfxstub_bench PRIVATE ${SFX_SIZE_FLAGS} $<$<COMPILE_LANGUAGE:CXX>:${SFX_CXX_FLAGS}>)
target_link_libraries(sfxstub_bench PRIVATE sfxcore msvcrt gcc)
target_link_options(sfxstub_bench PRIVATE ${SFX_STRIP} -Wl,--gc-sections -nostartfiles -Wl,-e,_SfxEntry
    ${SFX_BENCH_WRAP})
sfx_stub_layout(sfxstub_bench)
add_executable(engine_stub_bench EXCLUDE_FROM_ALL ${SFX_ROOT}/tests/unit/win32/engine_stub.cpp
    ${SFX_ROOT}/bench/stub_timing.cpp ${SFX_RC})
target_link_libraries(engine_stub_bench PRIVATE sfxcore)
target_link_options(engine_stub_bench PRIVATE -static ${SFX_BENCH_WRAP})
