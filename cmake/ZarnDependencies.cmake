# Third-party libraries, all from Debian packages.
find_package(Eigen3 3.3 REQUIRED NO_MODULE)
find_package(pugixml REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(XLSXWRITER REQUIRED IMPORTED_TARGET xlsxwriter)
# libzip's CMake config wants its command-line tools installed too; pkg-config does not.
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(LBFGS REQUIRED IMPORTED_TARGET liblbfgs)

# OpenCV ships no CMake config on this platform: find headers and libraries by hand.
find_path(OPENCV_INCLUDE_DIR opencv2/ml.hpp PATH_SUFFIXES opencv4 REQUIRED)
find_library(OPENCV_CORE_LIB opencv_core REQUIRED)
find_library(OPENCV_ML_LIB opencv_ml REQUIRED)
add_library(zarn_opencv INTERFACE)
target_include_directories(zarn_opencv SYSTEM INTERFACE ${OPENCV_INCLUDE_DIR})
target_link_libraries(zarn_opencv INTERFACE ${OPENCV_ML_LIB} ${OPENCV_CORE_LIB})

find_path(LIBSVM_INCLUDE_DIR libsvm/svm.h REQUIRED)
find_library(LIBSVM_LIB svm REQUIRED)
add_library(zarn_libsvm INTERFACE)
target_include_directories(zarn_libsvm SYSTEM INTERFACE ${LIBSVM_INCLUDE_DIR})
target_link_libraries(zarn_libsvm INTERFACE ${LIBSVM_LIB})

if(ZARN_BUILD_GUI)
    find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets Concurrent Test PrintSupport Svg)
    find_package(QCustomPlot REQUIRED)
endif()
if(ZARN_BUILD_TESTS)
    find_package(GTest REQUIRED)
    include(GoogleTest)
endif()
if(ZARN_BUILD_BENCH)
    find_package(benchmark REQUIRED)
endif()
