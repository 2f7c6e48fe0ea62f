# The layers of Zarn, lowest first; libraries in one entry are siblings:
#
#   support  ->  toolkit, patterns  ->  gui  ->  demo  ->  app
#
# A library may link only libraries of lower layers, never a sibling or a higher one, and the
# layers below the GUI must not depend on Qt. zarn_check_layers() fails the configure step
# otherwise, naming the offending link.
set(ZARN_LAYERS zarn_support "zarn_toolkit|zarn_patterns" zarn_gui zarn_demo zarn_app)
set(ZARN_FIRST_QT_LAYER zarn_gui)

# Every library a target links, directly or through its dependencies.
function(_zarn_collect_links target out)
    set(seen ${${out}})
    get_target_property(libs ${target} LINK_LIBRARIES)
    get_target_property(ilibs ${target} INTERFACE_LINK_LIBRARIES)
    foreach(lib IN LISTS libs ilibs)
        if(NOT lib OR lib MATCHES "-NOTFOUND$" OR lib IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${lib})
        if(TARGET ${lib})
            _zarn_collect_links(${lib} seen)
        endif()
    endforeach()
    set(${out} ${seen} PARENT_SCOPE)
endfunction()

# The layer number of a library, or -1 for one outside the layers.
function(_zarn_layer_of lib out)
    set(level 0)
    foreach(entry IN LISTS ZARN_LAYERS)
        string(REPLACE "|" ";" members "${entry}")
        if(lib IN_LIST members)
            set(${out} ${level} PARENT_SCOPE)
            return()
        endif()
        math(EXPR level "${level} + 1")
    endforeach()
    set(${out} -1 PARENT_SCOPE)
endfunction()

function(zarn_check_layers)
    _zarn_layer_of(${ZARN_FIRST_QT_LAYER} qt_level)
    foreach(entry IN LISTS ZARN_LAYERS)
        string(REPLACE "|" ";" members "${entry}")
        foreach(target IN LISTS members)
            if(NOT TARGET ${target})
                continue()
            endif()
            _zarn_layer_of(${target} level)
            set(all "")
            _zarn_collect_links(${target} all)
            foreach(lib IN LISTS all)
                string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
                _zarn_layer_of(${lib} other)
                if(other GREATER_EQUAL level)
                    message(FATAL_ERROR "${target} must not link ${lib}: a layer links only "
                                        "layers below it (${ZARN_LAYERS})")
                endif()
                if(level LESS qt_level AND lib MATCHES "Qt[0-9]*::|QCustomPlot|libQt")
                    message(FATAL_ERROR "${target} must not link ${lib}: the layers below "
                                        "${ZARN_FIRST_QT_LAYER} stay free of Qt")
                endif()
            endforeach()
        endforeach()
    endforeach()
endfunction()
