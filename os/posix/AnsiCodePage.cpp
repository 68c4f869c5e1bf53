#include "os/AnsiCodePage.h"

#include <iconv.h>

#include <bit>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>

#include "os/posix/LocaleCodePage.h"
#include "text/CodePages.h"

namespace os {
namespace {

struct Language {
    std::string_view name;
    unsigned codePage;
};

// Windows' ANSI code page for each language whose page is not 1252.
constexpr Language kLanguages[] = {
    {"ru", 1251}, {"uk", 1251}, {"bg", 1251}, {"sr", 1251}, {"be", 1251}, {"mk", 1251}, {"kk", 1251}, {"ky", 1251},
    {"tt", 1251}, {"mn", 1251}, {"pl", 1250}, {"cs", 1250}, {"sk", 1250}, {"hu", 1250}, {"ro", 1250}, {"hr", 1250},
    {"sl", 1250}, {"bs", 1250}, {"sq", 1250}, {"el", 1253}, {"tr", 1254}, {"az", 1254}, {"uz", 1254}, {"he", 1255},
    {"iw", 1255}, {"ar", 1256}, {"fa", 1256}, {"ur", 1256}, {"et", 1257}, {"lv", 1257}, {"lt", 1257}, {"vi", 1258},
    {"th", 874},  {"ja", 932},  {"zh", 936},  {"ko", 949},
};

unsigned ForLocale(std::string_view name) {
    const std::string_view language = name.substr(0, name.find_first_of("_.@"));
    std::string_view rest = name.substr(language.size());
    std::string_view modifier;
    if (const std::size_t at = rest.find('@'); at != std::string_view::npos) {
        modifier = rest.substr(at + 1);
        rest = rest.substr(0, at);
    }
    std::string_view territory;
    if (rest.starts_with('_')) territory = rest.substr(1, rest.find('.') - 1);

    // Languages written in two scripts: the modifier names the other one.
    if (language == "sr" && modifier == "latin") return 1250;
    if ((language == "uz" || language == "az") && modifier == "cyrillic") return 1251;
    if (language == "zh" && (territory == "TW" || territory == "HK" || territory == "MO")) return 950;
    for (const Language& known : kLanguages) {
        if (known.name == language) return known.codePage;
    }
    return 1252;
}

// Code units as char16_t holds them, without a mark.
constexpr const char* kUtf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);
constexpr std::size_t kFailed = static_cast<std::size_t>(-1);

iconv_t OpenFrom(unsigned codePage) { return ::iconv_open(kUtf16, ("CP" + std::to_string(codePage)).c_str()); }

// Characters are cut as Windows cuts them (see codepages::DoubleByteLoneLead),
// so that a piece cut where codepages::DoubleByteCompleteLength says reads
// as the whole.
std::size_t CharLength(const AnsiCodePage& page, const std::uint8_t* bytes, std::size_t left) {
    return page.lead[bytes[0]] && left > 1 && page.trail[bytes[1]] ? 2 : 1;
}

// The single bytes glibc leaves undefined, as Windows reads them: so that
// both programs write the same. 80 stays itself.
char16_t UndefinedByte(unsigned codePage, std::uint8_t byte) {
    if (codePage == 932 && byte == 0xA0) return u'\uF8F0';
    if (codePage == 932 && byte >= 0xFD) return static_cast<char16_t>(0xF8F1 + (byte - 0xFD));
    if (byte == 0xFF && codePage == 936) return u'\uF8F5';
    if (byte == 0xFF && codePage == 949) return u'\uF8F7';
    if (byte == 0xFF && codePage == 950) return u'\uF8F8';
    return byte;
}

// Appends iconv's text for the bytes, if it takes them all in at most one
// unit a byte.
bool Convert(iconv_t cd, const std::uint8_t* bytes, std::size_t count, char16_t*& out) {
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(bytes));
    char* to = reinterpret_cast<char*>(out);
    std::size_t room = count * sizeof(char16_t);
    if (::iconv(cd, &in, &count, &to, &room) == kFailed) return false;
    out = reinterpret_cast<char16_t*>(to);
    return true;
}

AnsiCodePage Learn() {
    AnsiCodePage page;
    const unsigned number = AnsiCodePageForLocale(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
    if (number == 1252) return page;
    const iconv_t cd = OpenFrom(number);
    // A C library without the code page: the same reading as 1252.
    if (cd == kNoConverter) return page;
    page.number = number;
    // Which bytes pair up is Windows' rather than glibc's, which lacks the
    // user-defined rows; its default character for a pair it lacks.
    if (codepages::WindowsDoubleBytes(number, page.lead, page.trail)) {
        page.doubleByte = true;
        if (number == 932) page.defaultChar = u'\u30FB';
        ::iconv_close(cd);
        return page;
    }
    for (unsigned b = 0x80; b <= 0xFF; ++b) {
        char byte = static_cast<char>(b);
        char* in = &byte;
        std::size_t inLeft = 1;
        char16_t units[2];
        char* out = reinterpret_cast<char*>(units);
        std::size_t outLeft = sizeof units;
        ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // 1255 and 1258 hold a letter back for a mark that may follow it.
        const bool read = ::iconv(cd, &in, &inLeft, &out, &outLeft) != kFailed &&
                          ::iconv(cd, nullptr, nullptr, &out, &outLeft) != kFailed;
        // A byte the code page leaves undefined keeps its own value, as in 1252.
        const bool one = read && outLeft == sizeof units - sizeof units[0];
        page.high[b - 0x80] = one ? units[0] : static_cast<char16_t>(b);
    }
    ::iconv_close(cd);
    return page;
}

}  // namespace

unsigned AnsiCodePageForLocale(const char* lcAll, const char* lcCtype, const char* lang) {
    for (const char* name : {lcAll, lcCtype, lang}) {
        if (name != nullptr && *name != '\0') return ForLocale(name);
    }
    return 1252;
}

const AnsiCodePage& TheAnsiCodePage() {
    static const AnsiCodePage page = Learn();
    return page;
}

std::size_t DecodeAnsi(const std::uint8_t* bytes, std::size_t count, char16_t* out) {
    const AnsiCodePage& page = TheAnsiCodePage();
    if (!page.doubleByte) {
        return page.number == 1252 ? codepages::DecodeUtf8Or1252(bytes, count, out)
                                   : codepages::DecodeUtf8OrSingleByte(bytes, count, page.high, out);
    }
    if (count == 0) return 0;
    // A converter for each call: one shared between threads would need a lock.
    const iconv_t cd = OpenFrom(page.number);
    if (cd == kNoConverter) return codepages::DecodeUtf8Or1252(bytes, count, out);
    // iconv takes a run of characters at once; a run it refuses, it is given
    // again a character at a time, as it does not always stop where the
    // refused bytes begin (glibc's CP949 goes past an unassigned pair).
    constexpr std::size_t kRun = 256;
    char16_t* written = out;
    for (std::size_t done = 0; done < count;) {
        std::size_t end = done;
        while (end < count && end - done < kRun) end += CharLength(page, bytes + end, count - end);
        if (!Convert(cd, bytes + done, end - done, written)) {
            for (std::size_t at = done; at < end;) {
                const std::size_t length = CharLength(page, bytes + at, end - at);
                // A pair glibc lacks: Windows gives the default character, or a
                // private-use one in the user-defined rows; both write as "?".
                if (!Convert(cd, bytes + at, length, written)) {
                    *written++ = !page.lead[bytes[at]] ? UndefinedByte(page.number, bytes[at])
                                 : length == 1         ? kLoneLead
                                                       : page.defaultChar;
                }
                at += length;
            }
        }
        done = end;
    }
    ::iconv_close(cd);
    return static_cast<std::size_t>(written - out);
}

}  // namespace os
