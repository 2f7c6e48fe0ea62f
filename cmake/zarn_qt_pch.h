// The external headers that the window's sources parse again and again, compiled once per
// build (see ZarnPch.cmake). Only headers of other projects: a change of ours never rebuilds it.
#pragma once

#include <qcustomplot.h>
#include <QtWidgets/QtWidgets>

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>
