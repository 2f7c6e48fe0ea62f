# ctest -P script: every C++ source of the project is formatted as .clang-format says.
# Data tables that clang-format would break are fenced with "clang-format off/on".
if(NOT CLANG_FORMAT)
    message(FATAL_ERROR "clang-format was not found; scripts/deps.sh installs it")
endif()
file(GLOB_RECURSE files
    ${ROOT}/src/*.cpp ${ROOT}/src/*.h ${ROOT}/tests/*.cpp ${ROOT}/tests/*.h
    ${ROOT}/bench/*.cpp ${ROOT}/bench/*.h ${ROOT}/examples/*.cpp ${ROOT}/scripts/*.cpp)
execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${files}
                RESULT_VARIABLE failed ERROR_VARIABLE report)
if(failed)
    message(FATAL_ERROR "Not formatted (run clang-format -i on these files):\n${report}")
endif()
