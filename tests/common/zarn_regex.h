// <regex> for the tests. GCC 12 with the address sanitizer warns, wrongly, that a moved
// regex automaton state may be used uninitialized (libstdc++'s _State move constructor);
// the warning is silenced for that header's code alone, so the tests' own code keeps it.
#pragma once

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <functional>
#include <regex>
#pragma GCC diagnostic pop
