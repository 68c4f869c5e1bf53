// Linux has no ANSI code page; the program takes the one Windows gives the
// user's language, so that a playlist made there reads the same here.
#pragma once

namespace os {

// From the values of LC_ALL, LC_CTYPE and LANG (null when unset), the first
// non-empty one deciding: language[_TERRITORY][.codeset][@modifier]. Only
// the name counts; the locale need not be installed.
unsigned AnsiCodePageForLocale(const char* lcAll, const char* lcCtype, const char* lang);

}  // namespace os
