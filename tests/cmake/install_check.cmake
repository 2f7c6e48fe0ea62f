# ctest -P script: cmake --install into a temporary prefix gives programs that run there.
#   BUILD   the build tree      WORK   a scratch folder (emptied first)
#   DESKTOP_VALIDATE, APPSTREAMCLI   the validators, when found
#
# The prefix is moved after installing, so the programs must find share/zarn relative to
# themselves. zarn proves that it found its catalogue by staying up: a window that cannot
# read the catalogue ends at once with status 1 and a message naming it, which the same
# program shows once the catalogue is taken away.
function(check what)
    if(NOT (${ARGN}))
        message(FATAL_ERROR "${what}")
    endif()
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}/staged
                RESULT_VARIABLE rv OUTPUT_QUIET)
check("cmake --install failed (${rv})" rv EQUAL 0)
file(RENAME ${WORK}/staged ${WORK}/moved)
set(P ${WORK}/moved)

foreach(f bin/zarn bin/zarn-ml share/zarn/zarn_alg_params.txt share/zarn/logo_256.png
          share/zarn/custom_algorithms.so share/applications/zarn.desktop
          share/icons/hicolor/48x48/apps/zarn.png share/metainfo/org.example.zarn.metainfo.xml
          share/man/man1/zarn-ml.1 share/man/man1/zarn.1 share/doc/zarn/USER_GUIDE.md)
    check("${f} was not installed" EXISTS ${P}/${f})
endforeach()
check("the build's config/ was installed as such" NOT EXISTS ${P}/bin/config)

if(DESKTOP_VALIDATE)
    execute_process(COMMAND ${DESKTOP_VALIDATE} ${P}/share/applications/zarn.desktop
                    RESULT_VARIABLE rv OUTPUT_VARIABLE out ERROR_VARIABLE out)
    check("desktop-file-validate: ${out}" rv EQUAL 0)
endif()
if(APPSTREAMCLI)
    execute_process(COMMAND ${APPSTREAMCLI} validate --no-net --pedantic
                            ${P}/share/metainfo/org.example.zarn.metainfo.xml
                    RESULT_VARIABLE rv OUTPUT_VARIABLE out ERROR_VARIABLE out)
    check("appstreamcli validate: ${out}" rv EQUAL 0)
endif()

# zarn-ml: the algorithms, a training with the installed catalogue, and the custom algorithm
# file found in share/zarn without --plugin. Data: two clouds of eight points.
set(DATA ${WORK}/points.csv)
file(WRITE ${DATA} "# label, x, y\n")
foreach(i RANGE 7)
    math(EXPR a "${i} % 3")
    math(EXPR b "${i} / 3")
    file(APPEND ${DATA} "0, ${a}.${i}, ${b}.5\n1, 1${a}.${i}, 1${b}.25\n")
endforeach()
execute_process(COMMAND ${P}/bin/zarn-ml list WORKING_DIRECTORY ${WORK}
                RESULT_VARIABLE rv OUTPUT_VARIABLE out ERROR_VARIABLE err)
check("zarn-ml list failed: ${err}" rv EQUAL 0)
check("zarn-ml list lacks LDA: ${out}" out MATCHES "(^|\n)LDA\n")
execute_process(COMMAND ${P}/bin/zarn-ml train --algorithm LDA
                        --params ${P}/share/zarn/zarn_alg_params.txt --data ${DATA}
                        --model ${WORK}/lda.pkl
                WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rv OUTPUT_VARIABLE out ERROR_VARIABLE err)
check("zarn-ml train with the installed catalogue failed: ${out}${err}" rv EQUAL 0)
file(WRITE ${WORK}/median.txt
     "version = param_v1.0.0\nMEDIAN {\n name = \"Nearest Median\"\n metric = euclidean\n}\n")
execute_process(COMMAND ${P}/bin/zarn-ml train --algorithm MEDIAN --params ${WORK}/median.txt
                        --data ${DATA} --model ${WORK}/median.pkl
                WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rv OUTPUT_VARIABLE out ERROR_VARIABLE err)
check("zarn-ml did not find the installed custom algorithm file: ${out}${err}" rv EQUAL 0)

# zarn, offscreen, from a folder without config/: still up after three seconds...
set(ENV{QT_QPA_PLATFORM} offscreen)
execute_process(COMMAND ${P}/bin/zarn WORKING_DIRECTORY ${WORK} TIMEOUT 3
                RESULT_VARIABLE rv OUTPUT_VARIABLE out ERROR_VARIABLE err)
check("zarn ended (${rv}): ${out}${err}" rv MATCHES "timeout")
# ...and without its catalogue it ends with status 1, naming it.
file(RENAME ${P}/share/zarn/zarn_alg_params.txt ${WORK}/catalogue.txt)
execute_process(COMMAND ${P}/bin/zarn WORKING_DIRECTORY ${WORK} TIMEOUT 60
                RESULT_VARIABLE rv OUTPUT_VARIABLE out ERROR_VARIABLE err)
check("zarn without a catalogue gave ${rv}: ${out}${err}" rv EQUAL 1)
check("zarn without a catalogue did not name it: ${out}${err}"
      "${out}${err}" MATCHES "share/zarn/zarn_alg_params.txt")
file(REMOVE_RECURSE ${WORK})
