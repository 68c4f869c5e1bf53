// Unihan's readings, as both table generators take them: the most frequent
// Mandarin reading of a character (kHanyuPinlu's most counted, else the
// first of kMandarin) and its Japanese ones (kJapaneseOn, kJapaneseKun).
#pragma once

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace unihan {

// Debian's unicode-data ships the readings compressed.
constexpr const char* kReadingsFile = "/usr/share/unicode/Unihan_Readings.txt.bz2";

// A toned syllable as plain letters: zhòng zhong, lǜ lyu (as passports
// write it); empty where anything else is left.
inline std::string Toneless(const std::string& utf8) {
    // NFD splits a toned vowel into its letter and combining marks. For example, lǜ becomes l, u,
    // U+0308, U+0300, which yields lyu. Any ICU failure also gives an empty result.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) return {};
    const icu::UnicodeString text = nfd->normalize(icu::UnicodeString::fromUTF8(utf8), status);
    if (U_FAILURE(status)) return {};
    std::string out;
    for (int32_t i = 0; i < text.length(); ++i) {
        const char16_t c = text.charAt(i);
        // This must come before the general skip of combining marks, which would otherwise drop
        // the diaeresis and leave lu.
        if (c == 0x0308 && !out.empty() && out.back() == 'u') {
            out.back() = 'y';
            out.push_back('u');
            continue;
        }
        if (c >= 0x0300 && c <= 0x036F) continue;
        if (c >= 'A' && c <= 'Z') {
            out.push_back(static_cast<char>(c - 'A' + 'a'));
            continue;
        }
        // A digit, space or apostrophe in the reading makes the whole result empty, and callers
        // skip empty readings.
        if (c < 'a' || c > 'z') return {};
        out.push_back(static_cast<char>(c));
    }
    return out;
}

struct Readings {
    std::map<char32_t, std::string> mandarin;                              // toneless
    std::map<char32_t, std::vector<std::string>> japaneseOn, japaneseKun;  // Unihan's romaji, upper case
    std::string version;                                                   // the file's own first line
};

// Streams the file through bzcat and exits the process if the pipe cannot be opened or bzcat ends
// with a non-zero status. It reads lines of the form U+code, tab, field name, tab, space-separated
// values.
inline Readings Read(const char* path = kReadingsFile) {
    Readings r;
    const std::string command = std::string("bzcat '") + path + "'";
    FILE* in = popen(command.c_str(), "r");
    if (in == nullptr) {
        std::fprintf(stderr, "cannot read %s\n", path);
        std::exit(1);
    }
    // Code point to the highest count seen so far and its toneless reading.
    std::map<char32_t, std::pair<long, std::string>> pinlu;  // the most counted
    char buffer[8192];
    while (std::fgets(buffer, sizeof buffer, in) != nullptr) {
        std::string line(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        // Only the first "# Date:" line counts; substr(2) drops the leading "# ".
        if (r.version.empty() && line.rfind("# Date:", 0) == 0) r.version = line.substr(2);
        if (line.rfind("U+", 0) != 0) continue;
        const std::size_t tab1 = line.find('\t');
        const std::size_t tab2 = line.find('\t', tab1 + 1);
        if (tab1 == std::string::npos || tab2 == std::string::npos) continue;
        // Parses hex after "U+"; strtoul stops at the first tab.
        const char32_t cp = static_cast<char32_t>(std::strtoul(line.c_str() + 2, nullptr, 16));
        const std::string field = line.substr(tab1 + 1, tab2 - tab1 - 1);
        std::istringstream values(line.substr(tab2 + 1));
        std::string value;
        if (field == "kHanyuPinlu") {
            while (values >> value) {
                const std::size_t open = value.find('(');
                if (open == std::string::npos) continue;
                // A value such as zhòng(123) gives count 123 and reading zhong. Because the test
                // is strictly greater, the first of equally counted readings is kept.
                const long count = std::strtol(value.c_str() + open + 1, nullptr, 10);
                const std::string reading = Toneless(value.substr(0, open));
                auto it = pinlu.find(cp);
                if (!reading.empty() && (it == pinlu.end() || count > it->second.first)) pinlu[cp] = {count, reading};
            }
        } else if (field == "kMandarin") {
            // Only the first kMandarin value is taken.
            if (values >> value) {
                const std::string reading = Toneless(value);
                if (!reading.empty()) r.mandarin.emplace(cp, reading);
            }
        } else if (field == "kJapaneseOn" || field == "kJapaneseKun") {
            auto& to = field == "kJapaneseOn" ? r.japaneseOn : r.japaneseKun;
            while (values >> value) to[cp].push_back(value);
        }
    }
    // A missing file shows up here, as bzcat's failing exit status.
    if (pclose(in) != 0) {
        std::fprintf(stderr, "cannot read %s\n", path);
        std::exit(1);
    }
    // Applied after every line is read, so the most counted kHanyuPinlu reading replaces
    // kMandarin's wherever both exist, whatever their order in the file.
    for (const auto& [cp, counted] : pinlu) r.mandarin[cp] = counted.second;
    return r;
}

}  // namespace unihan
