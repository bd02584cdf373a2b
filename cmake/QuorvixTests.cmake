# One test program and its registration with CTest:
#
#   quorvix_add_test(NAME GTEST|QTEST SOURCES FILE... [LIBRARIES TARGET...] [INCLUDE_DIRS FOLDER...]
#                    [DEFINITIONS DEFINITION...] [DEPENDS TARGET...] [PROPERTIES PROPERTY VALUE...])
#
# GTEST: a GoogleTest program on GoogleTest's main, each of its cases a test of its own, found by running the program
# (after the build, or when CTest runs in a cross build: CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE). QTEST: a Qt Test
# program, with moc run over its sources, and one test under the program's name. DEPENDS are the programs it starts,
# built before it; PROPERTIES are set on each of its tests. In a cross build CTest runs the tests through
# CMAKE_CROSSCOMPILING_EMULATOR, as it runs any test whose command is a target.
include(GoogleTest)

function(quorvix_add_test name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "GTEST;QTEST" ""
                          "SOURCES;LIBRARIES;INCLUDE_DIRS;DEFINITIONS;DEPENDS;PROPERTIES")
    if(arg_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "quorvix_add_test(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
    endif()
    if(arg_GTEST STREQUAL arg_QTEST)
        message(FATAL_ERROR "quorvix_add_test(${name}): one of GTEST and QTEST")
    endif()
    if(NOT arg_SOURCES)
        message(FATAL_ERROR "quorvix_add_test(${name}): no SOURCES")
    endif()

    add_executable(${name} ${arg_SOURCES})
    if(arg_INCLUDE_DIRS)
        target_include_directories(${name} PRIVATE ${arg_INCLUDE_DIRS})
    endif()
    if(arg_QTEST)
        set_target_properties(${name} PROPERTIES AUTOMOC ON)
        target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} Qt6::Test)
    else()
        target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} GTest::gtest GTest::gtest_main)
    endif()
    if(arg_DEFINITIONS)
        target_compile_definitions(${name} PRIVATE ${arg_DEFINITIONS})
    endif()
    if(arg_DEPENDS)
        add_dependencies(${name} ${arg_DEPENDS})
    endif()
    quorvix_warnings(${name})

    if(arg_QTEST)
        add_test(NAME ${name} COMMAND ${name})
        if(arg_PROPERTIES)
            set_tests_properties(${name} PROPERTIES ${arg_PROPERTIES})
        endif()
    elseif(arg_PROPERTIES)
        gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${arg_PROPERTIES})
    else()
        gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
    endif()
endfunction()
