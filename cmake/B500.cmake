# Build conventions shared by every directory.
#
#   B500_SANITIZE  ON in build-san/: ASan + UBSan, tests and fuzz targets.
#   B500_FUZZ      ON when the compiler is clang: fuzz targets link libFuzzer.

option(B500_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
# The optimised tree only needs the programs: tests and fuzz targets are built
# in the sanitizer tree, where they run.
option(B500_TESTS "Build the tests and fuzz targets" ON)
option(B500_TSAN "Build with ThreadSanitizer (build-tsan/: only the tests labelled tsan)" OFF)

find_program(B500_CCACHE ccache)
if(B500_CCACHE)
    set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_CURRENT_LIST_DIR}/ccache-launch)
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_CURRENT_LIST_DIR}/ccache-launch)
endif()

# lld links the sanitizer builds' large programs about three times faster
# than the default linker; every test program is a link of its own.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld B500_HAVE_LLD)
if(B500_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
endif()

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)

add_compile_options(-Wall -Wextra)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # Qt's own headers trip these under clang; they say nothing about our code.
    add_compile_options(-Wno-deprecated-copy -Wno-unused-private-field)
endif()

if(B500_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

if(B500_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()

if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND NOT B500_TSAN)
    set(B500_FUZZ ON)
else()
    set(B500_FUZZ OFF)
endif()

# The test programs' own sources are compiled without optimisation: what
# they run is the libraries under test (optimised as everywhere in the
# tree); their own code is assertions and set-up, which optimising makes
# twice as slow to compile and no faster to run.
if(B500_SANITIZE OR B500_TSAN)
    set(B500_TEST_PROGRAM_OPTIONS -O0)
endif()

find_package(Threads REQUIRED)
find_package(GTest REQUIRED)

# Qt 5 for dslpanel, its stand-ins and their tests. moc, uic and rcc run on
# every target that needs them.
find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets Network Xml Test)
set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTORCC ON)
set(CMAKE_AUTOUIC ON)

# b500_test(NAME LABELS l1 [l2..] SOURCES s.. [LIBS l..] [TIMEOUT sec] [XVFB]
#           [SPLIT entry=filter..])
# One gtest executable registered as one ctest entry with its labels. XVFB runs
# it on the xcb platform against a private Xvfb (tests/support/with-xvfb).
# SPLIT registers the program as several entries instead, each running the
# tests its gtest filter selects, so one program can serve several areas.
function(b500_test name)
    cmake_parse_arguments(T "XVFB" "TIMEOUT" "LABELS;SOURCES;LIBS;SPLIT" ${ARGN})
    if(NOT B500_TESTS)
        return()
    endif()
    add_executable(${name} ${T_SOURCES})
    set_property(TARGET ${name} PROPERTY B500_TEST_PROGRAM TRUE)
    target_compile_options(${name} PRIVATE ${B500_TEST_PROGRAM_OPTIONS})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock b500gtestmain Threads::Threads)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    set(_platform offscreen)
    set(_cmd $<TARGET_FILE:${name}>)
    if(T_XVFB)
        set(_cmd ${CMAKE_SOURCE_DIR}/tests/support/with-xvfb $<TARGET_FILE:${name}>)
        set(_platform xcb)
    endif()
    set(_entries ${name})
    if(T_SPLIT)
        set(_entries "")
        foreach(_split IN LISTS T_SPLIT)
            string(REPLACE "=" ";" _pair "${_split}")
            list(GET _pair 0 _entry)
            list(GET _pair 1 _filter)
            add_test(NAME ${_entry} COMMAND ${_cmd} --gtest_filter=${_filter})
            list(APPEND _entries ${_entry})
        endforeach()
    else()
        add_test(NAME ${name} COMMAND ${_cmd})
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    # Tests labelled tsan also run in the ThreadSanitizer tree; the target
    # b500_tsan_tests builds just them there.
    if("tsan" IN_LIST T_LABELS)
        if(NOT TARGET b500_tsan_tests)
            add_custom_target(b500_tsan_tests)
        endif()
        add_dependencies(b500_tsan_tests ${name})
    endif()
    # A program in which no case passed exits 77 (tests/support/gtest_main.cpp):
    # ctest shows it as skipped. Each entry writes its cases, skips and their
    # reasons included, to test-results/<entry>.xml (scripts/test lists them).
    foreach(_entry IN LISTS _entries)
        _b500_test_prefix(${_entry} _prefix)
        set_tests_properties(${_entry} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT} SKIP_RETURN_CODE 77
            ENVIRONMENT "QT_QPA_PLATFORM=${_platform};${_prefix};B500_SOURCE_DIR=${CMAKE_SOURCE_DIR};B500_BINARY_DIR=${CMAKE_BINARY_DIR};GTEST_OUTPUT=xml:${CMAKE_BINARY_DIR}/test-results/${_entry}.xml")
    endforeach()
endfunction()

# The B500_TEST_PREFIX=... environment entry of ctest entry `entry`: the prefix
# keeps queue, semaphore and log names apart between tests, from the unit's
# own names (a running dslpanel's queues), and between build trees that run
# their tests at the same time.
function(_b500_test_prefix entry out)
    string(MD5 tree "${CMAKE_BINARY_DIR}")
    string(SUBSTRING "${tree}" 0 6 tree)
    set(${out} "B500_TEST_PREFIX=t${tree}-${entry}-" PARENT_SCOPE)
endfunction()

# b500_fuzz(NAME SOURCES s.. [LIBS l..] [CORPUS dir] [SECONDS n])
# A libFuzzer target. Under clang it is a real fuzzer and CI runs it for a few
# seconds on its corpus; under gcc it is skipped.
function(b500_fuzz name)
    cmake_parse_arguments(F "" "CORPUS;SECONDS" "SOURCES;LIBS" ${ARGN})
    if(NOT B500_FUZZ OR NOT B500_TESTS)
        return()
    endif()
    if(NOT F_SECONDS)
        set(F_SECONDS 10)
    endif()
    add_executable(${name} ${F_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    # B500_FUZZ_SECONDS_CAP (set by CI) shortens every run to at most that
    # many seconds; a local run gets the target's own time.
    set(secs "s=${F_SECONDS}; c=\${B500_FUZZ_SECONDS_CAP:-}; [ -n \"\$c\" ] && [ \"\$c\" -lt \"\$s\" ] && s=\$c")
    set(args "-rss_limit_mb=2048 -print_final_stats=0")
    if(F_CORPUS)
        # Work on a copy so a CI run never adds files to the tree.
        add_test(NAME ${name}
            COMMAND sh -c "${secs}; rm -rf \"$0.corpus\" && mkdir -p \"$0.corpus\" && cp -r \"$1\"/. \"$0.corpus\"/ 2>/dev/null; \"$0\" \"$0.corpus\" -max_total_time=\$s ${args}"
                    $<TARGET_FILE:${name}> ${F_CORPUS})
    else()
        add_test(NAME ${name}
            COMMAND sh -c "${secs}; \"$0\" -max_total_time=\$s ${args}" $<TARGET_FILE:${name}>)
    endif()
    _b500_test_prefix(${name} prefix)
    set_tests_properties(${name} PROPERTIES LABELS "fuzz" TIMEOUT 300 ENVIRONMENT "${prefix}")
endfunction()

# b500_bench(NAME SOURCES s.. [LIBS l..]): a measuring program in bin/.
function(b500_bench name)
    cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${B_SOURCES})
    target_link_libraries(${name} PRIVATE ${B_LIBS} Threads::Threads)
endfunction()

# Add every subdirectory of the current directory that has a CMakeLists.txt.
macro(b500_add_child_dirs)
    file(GLOB _b500_children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
    list(SORT _b500_children)
    foreach(_c IN LISTS _b500_children)
        if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_c} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_c}/CMakeLists.txt)
            add_subdirectory(${_c})
        endif()
    endforeach()
endmacro()

# True in out when target tgt links Qt, directly or through the libraries it
# links (results kept in global properties, so each target is looked at once).
function(_b500_links_qt tgt out)
    get_property(known GLOBAL PROPERTY _B500_QT_${tgt} SET)
    if(known)
        get_property(r GLOBAL PROPERTY _B500_QT_${tgt})
        set(${out} ${r} PARENT_SCOPE)
        return()
    endif()
    set_property(GLOBAL PROPERTY _B500_QT_${tgt} FALSE)  # a cycle ends here
    set(libs "")
    get_target_property(type ${tgt} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(l ${tgt} LINK_LIBRARIES)
        if(l)
            list(APPEND libs ${l})
        endif()
    endif()
    get_target_property(l ${tgt} INTERFACE_LINK_LIBRARIES)
    if(l)
        list(APPEND libs ${l})
    endif()
    set(r FALSE)
    foreach(lib IN LISTS libs)
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
        if(lib MATCHES "^Qt5::")
            set(r TRUE)
            break()
        endif()
        if(TARGET ${lib})
            get_target_property(imported ${lib} IMPORTED)
            if(NOT imported)
                _b500_links_qt(${lib} sub)
                if(sub)
                    set(r TRUE)
                    break()
                endif()
            endif()
        endif()
    endforeach()
    set_property(GLOBAL PROPERTY _B500_QT_${tgt} ${r})
    set(${out} ${r} PARENT_SCOPE)
endfunction()

# Precompiled headers, shared: every test program and every target that links
# Qt parses the same large headers (GoogleTest, the Qt modules), which cost
# more than most of the sources themselves. Three families, each with one
# header built once per tree by a small host target and reused by every
# member with the same flags:
#   gtest   test programs without Qt
#   qttest  test programs with Qt
#   qt      other targets that link Qt (no GoogleTest: its macros would
#           stand for names the program's own code may use)
# clang only (the sanitizer trees, where the tests are built): a reused
# header must come from the very same flags, and clang checks that it does.
set(_b500_pch_std <algorithm> <atomic> <chrono> <cstring> <functional> <map> <memory> <mutex> <string>
    <thread> <vector>)
set(_b500_pch_qt <QtWidgets/QtWidgets>)
function(_b500_pch_host family)
    if(TARGET b500_pch_${family})
        return()
    endif()
    set(src ${CMAKE_BINARY_DIR}/pch/${family}.cpp)
    if(NOT EXISTS ${src})
        file(WRITE ${src} "int main() { return 0; }\n")
    endif()
    if(family STREQUAL "gtest")
        # An executable, so its header is built for position-independent
        # executables as the test programs are.
        add_executable(b500_pch_gtest ${src})
        target_compile_options(b500_pch_gtest PRIVATE ${B500_TEST_PROGRAM_OPTIONS})
        target_link_libraries(b500_pch_gtest PRIVATE GTest::gtest)
        target_precompile_headers(b500_pch_gtest PRIVATE <gtest/gtest.h> ${_b500_pch_std})
    elseif(family STREQUAL "qttest")
        add_library(b500_pch_qttest STATIC ${src})
        target_compile_options(b500_pch_qttest PRIVATE ${B500_TEST_PROGRAM_OPTIONS})
        target_link_libraries(b500_pch_qttest PRIVATE Qt5::Widgets Qt5::Test GTest::gtest)
        target_precompile_headers(b500_pch_qttest PRIVATE ${_b500_pch_qt} <QtTest/QtTest> <gtest/gtest.h>
            ${_b500_pch_std})
    else()
        add_library(b500_pch_qt STATIC ${src})
        target_link_libraries(b500_pch_qt PRIVATE Qt5::Widgets)
        target_precompile_headers(b500_pch_qt PRIVATE ${_b500_pch_qt} ${_b500_pch_std})
    endif()
    set_target_properties(b500_pch_${family} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    # No timestamp inside: ccache can then cache every compile that uses it.
    target_compile_options(b500_pch_${family} PRIVATE -Xclang -fno-pch-timestamp)
endfunction()

function(_b500_share_pch tgt qt)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR tgt MATCHES "^b500_pch_")
        return()
    endif()
    get_target_property(type ${tgt} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
        return()
    endif()
    # Only targets compiled exactly as the tree compiles everything (test
    # programs with their own options on top).
    get_target_property(test ${tgt} B500_TEST_PROGRAM)
    get_target_property(opts ${tgt} COMPILE_OPTIONS)
    get_directory_property(treeOpts DIRECTORY ${CMAKE_SOURCE_DIR} COMPILE_OPTIONS)
    if(test)
        list(APPEND treeOpts ${B500_TEST_PROGRAM_OPTIONS})
    endif()
    get_target_property(own ${tgt} PRECOMPILE_HEADERS)
    if(NOT "${opts}" STREQUAL "${treeOpts}" OR own)
        return()
    endif()
    # Definitions that change what the Qt or GoogleTest headers say cannot
    # come after those headers were read.
    get_target_property(defs ${tgt} COMPILE_DEFINITIONS)
    if(defs MATCHES "(^|;)(QT_|GTEST_)")
        return()
    endif()
    if(test AND qt)
        set(family qttest)
    elseif(test)
        set(family gtest)
    elseif(qt)
        set(family qt)
    else()
        return()
    endif()
    _b500_pch_host(${family})
    set_target_properties(${tgt} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM b500_pch_${family})
    add_dependencies(${tgt} b500_pch_${family})
    # Likewise a source with flags of its own compiles without the header.
    get_target_property(sources ${tgt} SOURCES)
    get_target_property(srcDir ${tgt} SOURCE_DIR)
    foreach(src IN LISTS sources)
        if(src MATCHES "^\\$<")
            continue()
        endif()
        cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${srcDir})
        foreach(p COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FLAGS)
            get_property(v SOURCE ${src} TARGET_DIRECTORY ${tgt} PROPERTY ${p})
            if(v)
                set_property(SOURCE ${src} TARGET_DIRECTORY ${tgt} PROPERTY SKIP_PRECOMPILE_HEADERS ON)
            endif()
        endforeach()
    endforeach()
endfunction()

# moc, uic and rcc only where Qt is linked: every other target would get a
# generator step and an empty source to compile of its own. Then the shared
# precompiled headers. Called once, at the end of the top-level list.
function(b500_finish_targets dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t IN LISTS targets)
        get_target_property(type ${t} TYPE)
        if(type STREQUAL "UTILITY" OR type STREQUAL "INTERFACE_LIBRARY")
            continue()
        endif()
        _b500_links_qt(${t} qt)
        if(NOT qt)
            set_target_properties(${t} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
        endif()
        _b500_share_pch(${t} ${qt})
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(d IN LISTS subdirs)
        b500_finish_targets(${d})
    endforeach()
endfunction()
