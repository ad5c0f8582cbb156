#pragma once

#include <cstddef>

// Allocations made so far by this executable (its operators new count them).
std::size_t CountedAllocations();
