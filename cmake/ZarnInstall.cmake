# The installed layout (cmake --install, cpack -G DEB):
#   bin/zarn, bin/zarn-ml
#   share/zarn/             catalogue, icons, sample custom algorithm file: what a build keeps
#                           in config/ beside the programs. The programs look there relative
#                           to themselves (support's config_dir), so the tree may move.
#   share/applications, share/icons/hicolor, share/metainfo, share/man/man1, share/doc/zarn
set(ZARN_SHARE_DIR share/zarn)

install(TARGETS zarn-ml RUNTIME DESTINATION bin)
install(DIRECTORY config/ DESTINATION ${ZARN_SHARE_DIR})
install(TARGETS zarn_sample_custom LIBRARY DESTINATION ${ZARN_SHARE_DIR})
install(FILES packaging/zarn-ml.1 DESTINATION share/man/man1)
install(FILES README.md LICENSE DESTINATION share/doc/zarn)
install(FILES docs/USER_GUIDE.md DESTINATION share/doc/zarn)
install(DIRECTORY docs/images DESTINATION share/doc/zarn)

if(ZARN_BUILD_GUI)
    install(TARGETS zarn RUNTIME DESTINATION bin)
    install(FILES packaging/zarn.1 DESTINATION share/man/man1)
    install(FILES packaging/zarn.desktop DESTINATION share/applications)
    install(FILES packaging/org.example.zarn.metainfo.xml DESTINATION share/metainfo)
    foreach(size 16 24 32 48 256)
        install(FILES config/logo_${size}.png
                DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME zarn.png)
    endforeach()
endif()

# cpack -G DEB: the package's dependencies come from the programs' libraries (dpkg-shlibdeps).
set(CPACK_PACKAGE_NAME zarn)
set(CPACK_PACKAGE_VENDOR "The Zarn developers")
set(CPACK_PACKAGE_CONTACT "The Zarn developers <zarn-feedback@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "teach pattern recognition with points you draw")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Draw or generate labelled 2-D points of several classes, train classifiers and watch\n"
    "the decision regions, with error rates and confusion matrices in a process log.\n"
    "zarn-ml trains and applies the same algorithms on the command line.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://example.org/zarn")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
