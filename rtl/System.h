// The class library's basic types: the string of UTF-16 code units and the byte array.
#pragma once

#include <cstdint>
#include <vector>

#include "text/String.h"

using TBytes = std::vector<std::uint8_t>;
