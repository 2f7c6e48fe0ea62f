# Precompiled headers for the window's code. Its sources spend most of their compile time
# parsing Qt, QCustomPlot and Eigen (a window test: 15 s, 7 s with the header precompiled), so
# the libraries of the GUI, demo and application layers and the window's test programs and
# benchmarks read them precompiled. The libraries share one header and the test programs
# another (QtTest on top): each is compiled once per build and reused by the other targets.
# The GoogleTest programs share a third (GoogleTest, Eigen and the standard library:
# zarn_gtest_pch.h), which takes a test source 1 to 2.5 s less to compile. The toolkit's own
# sources spend their time in code generation, where a precompiled header gains nothing; they
# do without.
option(ZARN_PCH "Precompile the external headers of the window's code and of the tests" ON)

# The target that first compiles the header of its kind; later targets reuse it.
set_property(GLOBAL PROPERTY ZARN_QT_PCH_LIB "")
set_property(GLOBAL PROPERTY ZARN_QT_PCH_TEST "")
set_property(GLOBAL PROPERTY ZARN_GTEST_PCH "")

# kind: LIB (libraries and the program) or TEST (QtTest programs and window benchmarks).
function(zarn_qt_pch target kind)
    if(NOT ZARN_PCH)
        return()
    endif()
    get_property(owner GLOBAL PROPERTY ZARN_QT_PCH_${kind})
    if(owner)
        target_precompile_headers(${target} REUSE_FROM ${owner})
        return()
    endif()
    set(headers ${CMAKE_SOURCE_DIR}/cmake/zarn_qt_pch.h)
    if(kind STREQUAL "TEST")
        list(APPEND headers <QtTest/QtTest>)
    endif()
    target_precompile_headers(${target} PRIVATE ${headers})
    set_property(GLOBAL PROPERTY ZARN_QT_PCH_${kind} ${target})
endfunction()

# The GoogleTest programs' header; every one of them compiles with the same options, as the
# reuse needs.
function(zarn_gtest_pch target)
    if(NOT ZARN_PCH)
        return()
    endif()
    get_property(owner GLOBAL PROPERTY ZARN_GTEST_PCH)
    if(owner)
        target_precompile_headers(${target} REUSE_FROM ${owner})
        return()
    endif()
    target_precompile_headers(${target} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/zarn_gtest_pch.h)
    set_property(GLOBAL PROPERTY ZARN_GTEST_PCH ${target})
endfunction()
