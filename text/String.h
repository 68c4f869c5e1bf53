// The string of UTF-16 code units, and how it crosses to the bytes the OS
// takes: for file names, and for messages.
#pragma once

#include <string>
#include <string_view>

using String = std::u16string;

// A file name's bytes as Text: well-formed UTF-8 decoded, every other byte
// as the lone surrogate U+DC00 + byte, so that any name comes back whole.
String StringFromPathBytes(std::string_view bytes);

// The way back: a lone U+DC80..U+DCFF becomes its byte again, the rest is
// UTF-8 (another unpaired surrogate as its own three-byte form). Every name
// that StringFromPathBytes made gives the same bytes again.
std::string PathBytesFromString(std::u16string_view text);

// Text to the bytes of a message: UTF-8, an unpaired surrogate as its own
// three-byte form so that nothing is dropped.
std::string Utf8FromString(std::u16string_view text);

// A message's bytes (an error text) to Text: UTF-8 where well-formed, any
// other byte as its Windows-1252 character.
String StringFromUtf8(std::string_view bytes);
