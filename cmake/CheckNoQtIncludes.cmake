# ctest -P script: no source of the layers below the GUI may include Qt.
file(GLOB_RECURSE files ${ROOT}/src/support/* ${ROOT}/src/toolkit/* ${ROOT}/src/patterns/*)
foreach(f IN LISTS files)
    file(STRINGS ${f} hits REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](Q[A-Za-z]|qcustomplot)")
    if(hits)
        message(FATAL_ERROR "${f} includes Qt: ${hits}")
    endif()
endforeach()
