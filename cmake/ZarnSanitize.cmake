# ZARN_SANITIZE=ON builds every target with the address and undefined-behaviour sanitizers.
# No report is recovered from: the first one ends the program with an error, so a test that
# triggers one fails. test.sh builds this way into build-asan/ and runs the whole suite; the
# leak check leaves out only what Qt allocates while the application starts (make_application
# in gui/zarn_gui_common.h).
option(ZARN_SANITIZE "Build with the address and undefined-behaviour sanitizers" OFF)
if(ZARN_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()
