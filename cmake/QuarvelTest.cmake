# quarvel_add_test(NAME SOURCES src... [LIBS lib...])
# Registers one QtTest executable with CTest, on the offscreen platform.
# LIBS defaults to quarvel_core.
function(quarvel_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    if(NOT ARG_LIBS)
        set(ARG_LIBS quarvel_core)
    endif()
    qt_add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Test quarvel_flags)
    target_compile_definitions(${name} PRIVATE
        QUARVEL_VERSION="${PROJECT_VERSION}"
        QUARVEL_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
        QUARVEL_BINARY_DIR="${PROJECT_BINARY_DIR}")
    # Tests that run the real programs find them here and are rebuilt after them.
    foreach(exe quarvel stars-sim)
        if(TARGET ${exe})
            string(TOUPPER ${exe} macro)
            string(REPLACE "-" "_" macro ${macro})
            target_compile_definitions(${name} PRIVATE ${macro}_EXE="$<TARGET_FILE:${exe}>")
            add_dependencies(${name} ${exe})
        endif()
    endforeach()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=0"
        TIMEOUT 300)
endfunction()

# Registers every test_*.cpp of the calling folder as one test, linked with the
# program library, the simulator and the compiled-in catalog, and with the tests'
# Stars peers when it includes them. A test that binds the probe's fixed UDP port
# takes a lock, because ctest runs tests in parallel.
function(quarvel_add_folder_tests)
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
    set(libs quarvel_core)
    foreach(lib quarvel_sim quarvel_translations)
        if(TARGET ${lib})
            list(APPEND libs ${lib})
        endif()
    endforeach()
    foreach(src ${tests})
        get_filename_component(name ${src} NAME_WE)
        file(READ ${src} text)
        set(own_libs ${libs})
        if(text MATCHES "tests/support/|test_body_fixture\\.h|faultfixture\\.h")
            list(APPEND own_libs quarvel_testsupport)
        endif()
        quarvel_add_test(${name} SOURCES ${src} LIBS ${own_libs})
        if(text MATCHES "kProbePort|6059")
            set_tests_properties(${name} PROPERTIES RESOURCE_LOCK udp6059)
        endif()
    endforeach()
endfunction()
