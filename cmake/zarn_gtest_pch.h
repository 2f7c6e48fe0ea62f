// The external headers that the GoogleTest programs parse again and again, compiled once per
// build (see ZarnPch.cmake). Only headers of other projects: a change of ours never rebuilds it.
#pragma once

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <variant>
#include <vector>
