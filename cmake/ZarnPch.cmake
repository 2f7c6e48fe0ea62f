# Precompiled headers for the window's code. Its sources spend most of their compile time
# parsing Qt, QCustomPlot and Eigen (a window test: 15 s, 7 s with the header precompiled), so
# the libraries of the GUI, demo and application layers and the window's test programs and
# benchmarks read them precompiled. The libraries share one header and the test programs
# another (QtTest on top): each is compiled once per build and reused by the other targets.
# The toolkit's sources spend their time in code generation, where a precompiled header gains
# nothing; they do without.
option(ZARN_PCH "Precompile the Qt, QCustomPlot and Eigen headers of the window's code" ON)

# The target that first compiles the header of its kind; later targets reuse it.
set_property(GLOBAL PROPERTY ZARN_QT_PCH_LIB "")
set_property(GLOBAL PROPERTY ZARN_QT_PCH_TEST "")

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
