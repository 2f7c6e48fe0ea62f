# ctest -P script: a stand-in source tree in WORK, with the real include check, laid out as
# the sources are and once with each kind of wrong include (-DWRONG=up, sideways, qt or cli).
cmake_minimum_required(VERSION 3.25)
include(${ZARN_SOURCE_DIR}/cmake/ZarnLayers.cmake)

file(REMOVE_RECURSE ${WORK})
# Each folder's header includes its own neighbour and every folder it may.
file(WRITE ${WORK}/src/support/tolv_a.h "#include <string>\n")
file(WRITE ${WORK}/src/toolkit/tolv_b.h "#include \"support/tolv_a.h\"\n")
file(WRITE ${WORK}/src/patterns/zarn_c.h "#include \"support/tolv_a.h\"\n")
file(WRITE ${WORK}/src/gui/zarn_d.h
     "#include <QWidget>\n#include \"patterns/zarn_c.h\"\n#include \"toolkit/tolv_b.h\"\n")
file(WRITE ${WORK}/src/demo/zarn_e.h "#include \"gui/zarn_d.h\"\n")
file(WRITE ${WORK}/src/app/zarn_f.cpp "#include \"demo/zarn_e.h\"\n#include \"zarn_f.h\"\n")
file(WRITE ${WORK}/src/cli/zarn_g.cpp "#include \"toolkit/tolv_b.h\"\n")

if(WRONG STREQUAL "up")
    file(WRITE ${WORK}/src/toolkit/tolv_wrong.cpp "#include <vector>\n#include \"demo/zarn_e.h\"\n")
elseif(WRONG STREQUAL "sideways")
    file(WRITE ${WORK}/src/patterns/zarn_wrong.h "  #  include \"../toolkit/tolv_b.h\"\n")
elseif(WRONG STREQUAL "qt")
    file(WRITE ${WORK}/src/support/tolv_wrong.h "#include <QString>\n")
elseif(WRONG STREQUAL "cli")
    file(WRITE ${WORK}/src/cli/zarn_wrong.cpp "#include \"gui/zarn_d.h\"\n")
endif()

zarn_check_includes(${WORK}/src)
