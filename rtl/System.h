// The class library's basic types: the string of UTF-16 code units and the byte array.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using String = std::u16string;
using TBytes = std::vector<std::uint8_t>;

// Text to the bytes the OS takes for a path or a message: UTF-8, with an
// unpaired surrogate written as its own three-byte form so nothing is dropped.
std::string Utf8FromString(std::u16string_view text);

// OS bytes (a path, an error text) to Text: UTF-8 where well-formed, any other
// byte as its Windows-1252 character.
String StringFromUtf8(std::string_view bytes);
