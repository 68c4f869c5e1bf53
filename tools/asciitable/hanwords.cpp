// Writes text/HanWords.inc, the words that the encoder reads Chinese
// characters by, and beside it a listing of them, one word a line with
// its reading, for a reviewer to read. Mandarin words come from the
// phrase data of @pinyin-pro/data (ISC), each written as pinyin writes a
// word: its syllables joined, capitalised once, an apostrophe before a, o
// or e inside it (Xi'an). Only what the table changes is kept: the words
// whose reading differs from what their characters read alone, then, for
// the joining alone, the most frequent others, up to a budget of bytes.
//
// Usage: hanwords-generate PHRASES.json OUTPUT.inc LISTING.txt

#include "Unihan.h"
#include "text/HanWords.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr char32_t kFirst = 0x3400;  // the characters a word may start with
constexpr char32_t kLast = 0x9FFF;

// Bytes of table the joined-only words may take, beside those that change a
// reading: most of a name or a title is in the most frequent words.
constexpr std::size_t kJoinedBudget = 900'000;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "hanwords-generate: %s\n", what.c_str());
    std::exit(1);
}

std::string Utf8(char32_t cp) {
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | cp >> 6);
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xE0 | cp >> 12);
        s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | cp >> 18);
        s += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

std::string Utf8Of(const std::u32string& chars) {
    std::string s;
    for (char32_t c : chars) s += Utf8(c);
    return s;
}

std::u32string Decode(const std::string& s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        int more = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        char32_t cp = more == 0 ? b : more == 1 ? b & 0x1F : more == 2 ? b & 0x0F : b & 0x07;
        for (int k = 1; k <= more && i + k < s.size(); ++k)
            cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out += cp;
        i += static_cast<std::size_t>(more) + 1;
    }
    return out;
}

std::string Capitalised(std::string s) {
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
    return s;
}

// One dictionary's word.
struct Word {
    std::u32string chars;
    std::string reading;  // the bytes the encoder takes
    std::string shown;    // the reading as the listing shows it
};

// Text as it stands, so that the keys read as the words they are; a byte
// that is no text (a reading's kana) escaped, so that the file stays UTF-8.
std::string CString(const std::string& bytes, bool text) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c == '"' || c == '\\' || c == '?') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && !text)) {
            char octal[5];
            std::snprintf(octal, sizeof octal, "\\%03o", c);
            out += octal;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

template <typename T>
void WriteArray(std::ostream& os, const std::string& decl, const std::vector<T>& values, int perLine) {
    os << decl << " = {\n";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i % perLine == 0) os << "   ";
        // A word of 64 bits may not fit a signed literal: unsigned, so.
        os << ' ' << static_cast<unsigned long>(values[i]) << (sizeof(T) == 8 ? "u," : ",");
        if (i % perLine == static_cast<std::size_t>(perLine - 1) || i + 1 == values.size()) os << '\n';
    }
    os << "};\n\n";
}

void WriteString(std::ostream& os, const std::string& decl, const std::string& bytes, std::size_t perLine, bool text) {
    os << decl << " =\n";
    for (std::size_t i = 0; i < bytes.size(); i += perLine)
        os << "    \"" << CString(bytes.substr(i, perLine), text) << "\"\n";
    os << "    \"\";\n\n";
}

// A pair of more words than this has its keys at one stride.
constexpr std::size_t kScannedWords = 16;

// Writes one dictionary as the arrays k<Name>Start, ...; gives the bytes
// its tables take.
std::size_t WriteLexicon(std::ostream& os, const std::string& name, std::vector<Word> words) {
    // By the first character, then the second (none: the character alone,
    // first), then the third (none: the pair alone, last), the longest first.
    const auto second = [](const Word& w) { return w.chars.size() < 2 ? char32_t{0} : w.chars[1]; };
    const auto third = [](const Word& w) { return w.chars.size() < 3 ? char32_t{0x110000} : w.chars[2]; };
    std::sort(words.begin(), words.end(), [&](const Word& a, const Word& b) {
        if (a.chars[0] != b.chars[0]) return a.chars[0] < b.chars[0];
        if (second(a) != second(b)) return second(a) < second(b);
        if (third(a) != third(b)) return third(a) < third(b);
        if (a.chars.size() != b.chars.size()) return a.chars.size() > b.chars.size();
        return a.chars < b.chars;
    });
    std::vector<std::uint32_t> start(kLast - kFirst + 2, 0);
    std::vector<std::uint16_t> next;
    std::vector<std::uint32_t> pairs, readings;
    std::string keys, pool;
    std::map<std::string, std::uint32_t> pooled;
    std::size_t w = 0;
    for (char32_t cp = kFirst; cp <= kLast; ++cp) {
        start[cp - kFirst] = static_cast<std::uint32_t>(next.size());
        while (w < words.size() && words[w].chars[0] == cp) {
            const char32_t two = second(words[w]);
            if (two != 0 && (two > 0xFFFF || Utf8(two).size() != 3))
                Fail("a word's character outside the three-byte range");
            next.push_back(static_cast<std::uint16_t>(two));
            // A pair of many words has their keys at one stride, its longest,
            // so that the look-up can halve them.
            std::size_t end = w, longest = 0;
            for (; end < words.size() && words[end].chars[0] == cp && second(words[end]) == two; ++end)
                longest = std::max<std::size_t>(longest, words[end].chars.size() < 2 ? 0 : words[end].chars.size() - 2);
            const std::size_t stride = end - w > kScannedWords ? longest : 0;
            if (keys.size() >= std::size_t{1} << 28 || stride > 0xF) Fail("keys out of range");
            pairs.push_back(static_cast<std::uint32_t>(readings.size()));
            pairs.push_back(static_cast<std::uint32_t>(stride << 28 | keys.size()));
            for (; w < end; ++w) {
                const std::u32string rest = words[w].chars.size() < 2 ? U"" : words[w].chars.substr(2);
                if (Utf8Of(rest).size() != 3 * rest.size() || rest.size() > 0xF) Fail("a word out of range");
                keys += Utf8Of(rest);
                if (stride != 0) keys.append(3 * (stride - rest.size()), '\0');
                const std::string& r = words[w].reading;
                auto [it, added] = pooled.emplace(r, static_cast<std::uint32_t>(pool.size()));
                if (added) pool += r;
                if (r.size() > 0xFF || it->second > 0xFFFFF) Fail("reading out of range");
                readings.push_back(it->second << 12 | static_cast<std::uint32_t>(rest.size()) << 8 |
                                   static_cast<std::uint32_t>(r.size()));
            }
        }
    }
    if (w != words.size()) Fail("a word outside the first characters");
    start.back() = static_cast<std::uint32_t>(next.size());
    pairs.push_back(static_cast<std::uint32_t>(readings.size()));
    pairs.push_back(static_cast<std::uint32_t>(keys.size()));
    next.resize(next.size() + 7, 0);  // read by the look-up's last vector
    pool.append(16, '\0');            // read by copies of 16 bytes

    WriteArray(os, "constexpr std::uint32_t k" + name + "Start[]", start, 16);
    WriteArray(os, "constexpr std::uint16_t k" + name + "Next[]", next, 16);
    WriteArray(os, "constexpr std::uint32_t k" + name + "Pairs[]", pairs, 12);
    WriteArray(os, "constexpr std::uint32_t k" + name + "Readings[]", readings, 10);
    WriteString(os, "constexpr char k" + name + "Keys[]", keys, 60, true);
    WriteString(os, "constexpr char k" + name + "Pool[]", pool, 72, false);
    return start.size() * 4 + next.size() * 2 + pairs.size() * 4 + readings.size() * 4 + keys.size() + pool.size();
}

// The phrase data: {"word": ["pīn yīn", frequency], ...}.
struct Phrase {
    std::u32string chars;
    std::vector<std::string> syllables;  // toneless
    double frequency = 0;
};

std::vector<Phrase> ReadPhrases(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail(std::string("cannot read ") + path);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    std::vector<Phrase> phrases;
    std::size_t i = 0;
    const auto string = [&](std::string& out) {
        i = text.find('"', i);
        if (i == std::string::npos) return false;
        const std::size_t end = text.find('"', i + 1);
        if (end == std::string::npos) Fail("unterminated string");
        out = text.substr(i + 1, end - i - 1);
        i = end + 1;
        return true;
    };
    std::string word, reading;
    while (string(word)) {
        if (!string(reading)) Fail("a word without a reading");
        const std::size_t comma = text.find(',', i);
        Phrase p;
        p.frequency = std::strtod(text.c_str() + comma + 1, nullptr);
        p.chars = Decode(word);
        std::istringstream syllables(reading);
        std::string syllable;
        bool ok = true;
        while (syllables >> syllable) {
            const std::string plain = unihan::Toneless(syllable);
            if (plain.empty()) ok = false;
            p.syllables.push_back(plain);
        }
        for (char32_t c : p.chars)
            if (c < kFirst || c > kLast) ok = false;
        if (ok && p.chars.size() >= 2 && p.chars.size() == p.syllables.size()) phrases.push_back(std::move(p));
    }
    return phrases;
}

// Pinyin's word: the syllables joined, an apostrophe where one that starts
// with a, o or e would run into the one before.
std::string Joined(const std::vector<std::string>& syllables) {
    std::string out;
    for (const std::string& s : syllables) {
        if (!out.empty() && (s[0] == 'a' || s[0] == 'o' || s[0] == 'e')) out += '\'';
        out += s;
    }
    return Capitalised(out);
}

// The syllables that the words kept so far (and the characters alone)
// give the phrase, by longest match as the encoder reads.
std::vector<std::string> Segmented(const std::u32string& chars, const std::map<std::u32string, const Phrase*>& kept,
                                   const std::map<char32_t, std::string>& single, std::size_t longest) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < chars.size();) {
        std::size_t taken = 0;
        for (std::size_t k = std::min(longest, chars.size() - i); k >= 2 && taken == 0; --k) {
            const auto it = kept.find(chars.substr(i, k));
            if (it == kept.end()) continue;
            out.insert(out.end(), it->second->syllables.begin(), it->second->syllables.end());
            taken = k;
        }
        if (taken == 0) {
            const auto it = single.find(chars[i]);
            out.push_back(it != single.end() ? it->second : std::string());
            taken = 1;
        }
        i += taken;
    }
    return out;
}

// Whether words kept alone, two or more, read the phrase whole: then it is
// better written as they are, apart (Zhonghua Renmin Gongheguo).
bool MadeOfWords(const std::u32string& chars, const std::map<std::u32string, const Phrase*>& kept,
                 std::size_t longest) {
    for (std::size_t i = 0; i < chars.size();) {
        std::size_t taken = 0;
        for (std::size_t k = std::min(longest, chars.size() - i); k >= 2 && taken == 0; --k)
            if (k < chars.size() && kept.count(chars.substr(i, k)) != 0) taken = k;
        if (taken == 0) return false;
        i += taken;
    }
    return true;
}

std::vector<Word> MandarinWords(const char* path, const std::map<char32_t, std::string>& single,
                                std::size_t& changing) {
    std::vector<Phrase> phrases = ReadPhrases(path);
    // Shorter first, so that a longer word is weighed against the shorter
    // ones it would be read by without it; within a length by frequency.
    std::stable_sort(phrases.begin(), phrases.end(), [](const Phrase& a, const Phrase& b) {
        if (a.chars.size() != b.chars.size()) return a.chars.size() < b.chars.size();
        if (a.frequency != b.frequency) return a.frequency > b.frequency;
        return a.chars < b.chars;
    });
    std::map<std::u32string, const Phrase*> kept;
    std::vector<const Phrase*> joinedOnly;
    std::size_t longest = 2;
    for (const Phrase& p : phrases) {
        if (kept.count(p.chars) != 0) continue;
        if (Segmented(p.chars, kept, single, longest) != p.syllables) {
            kept.emplace(p.chars, &p);
            longest = std::max(longest, p.chars.size());
        } else {
            joinedOnly.push_back(&p);
        }
    }
    changing = kept.size();
    std::stable_sort(joinedOnly.begin(), joinedOnly.end(), [](const Phrase* a, const Phrase* b) {
        if (a->frequency != b->frequency) return a->frequency > b->frequency;
        return a->chars < b->chars;
    });
    std::size_t spent = 0;
    for (const Phrase* p : joinedOnly) {
        if (MadeOfWords(p->chars, kept, longest)) continue;
        const std::size_t cost = 3 * (p->chars.size() - 1) + 4 + Joined(p->syllables).size();
        if (spent + cost > kJoinedBudget) break;
        spent += cost;
        kept.emplace(p->chars, p);
    }
    std::vector<Word> words;
    for (const auto& [chars, p] : kept) {
        const std::string reading = Joined(p->syllables);
        words.push_back({chars, reading, reading});
    }
    return words;
}

// --- Japanese: mecab-ipadic's words, read in kana ---

constexpr const char* kIpadic = "/usr/share/mecab/dic/ipadic";
constexpr const char* kIpadicFiles[] = {
    "Adj.csv",          "Adnominal.csv",    "Adverb.csv",      "Auxil.csv",         "Conjunction.csv",
    "Filler.csv",       "Interjection.csv", "Noun.adjv.csv",   "Noun.adverbal.csv", "Noun.csv",
    "Noun.demonst.csv", "Noun.nai.csv",     "Noun.name.csv",   "Noun.number.csv",   "Noun.org.csv",
    "Noun.others.csv",  "Noun.place.csv",   "Noun.proper.csv", "Noun.verbal.csv",   "Others.csv",
    "Postp-col.csv",    "Postp.csv",        "Prefix.csv",      "Suffix.csv",        "Verb.csv"};

// The dictionary's licence asks for its notice in every copy, modified too.
std::string IpadicNotice(const std::string& prefix) {
    std::ifstream in("/usr/share/doc/mecab-ipadic/copyright");
    std::string line, out;
    bool inLicence = false;
    while (std::getline(in, line)) {
        if (line.rfind("License: BSD-3-Clause-with-ICOT-term", 0) == 0) {
            inLicence = true;
            continue;
        }
        if (!inLicence) continue;
        if (line.empty() || line[0] != ' ') break;
        out += (line == " ." ? prefix.substr(0, prefix.find_last_not_of(' ') + 1) : prefix + line.substr(1)) + "\n";
    }
    if (out.empty()) Fail("no notice in /usr/share/doc/mecab-ipadic/copyright");
    return out;
}

// Bytes of table the Japanese words may take.
constexpr std::size_t kJapaneseBudget = 2'000'000;
// And those that only join what their kanji read alone (Sougou for Sou Gou).
constexpr std::size_t kJoinedJapaneseBudget = 600'000;

// Readings the dictionary's cost puts second but everyday text reads first.
const std::map<std::string, std::string> kJapaneseOverrides = {
    {"日本", "ニホン"},        // Nippon in formal names; Nihon in speech and most titles
    {"神隠し", "カミカクシ"},  // as the dictionaries of the language have it
};

bool IsKanji(char32_t c) { return (c >= kFirst && c <= kLast) || c == 0x3005; }
bool IsKatakana(char32_t c) { return (c >= 0x30A1 && c <= 0x30FA) || c == 0x30FC; }
bool IsHiragana(char32_t c) { return c >= 0x3041 && c <= 0x3096; }

// A reading as the encoder stores it: each kana as its code point less
// U+3000, hiragana as its katakana.
std::string KanaBytes(const std::u32string& kana) {
    std::string out;
    for (char32_t c : kana) out += static_cast<char>((IsHiragana(c) ? c + 0x60 : c) - 0x3000);
    return out;
}

// Unihan's Hepburn (TOU, HIGASHI) as katakana, for the few kanji the
// dictionary has no reading of alone; empty where it does not parse.
std::u32string KatakanaOf(std::string romaji) {
    for (char& c : romaji) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    static const std::vector<std::pair<std::string, std::u32string>> kSyllables = [] {
        std::vector<std::pair<std::string, std::u32string>> s = {
            {"a", U"ア"},     {"i", U"イ"},     {"u", U"ウ"},     {"e", U"エ"},     {"o", U"オ"},     {"ka", U"カ"},
            {"ki", U"キ"},    {"ku", U"ク"},    {"ke", U"ケ"},    {"ko", U"コ"},    {"sa", U"サ"},    {"shi", U"シ"},
            {"su", U"ス"},    {"se", U"セ"},    {"so", U"ソ"},    {"ta", U"タ"},    {"chi", U"チ"},   {"tsu", U"ツ"},
            {"te", U"テ"},    {"to", U"ト"},    {"na", U"ナ"},    {"ni", U"ニ"},    {"nu", U"ヌ"},    {"ne", U"ネ"},
            {"no", U"ノ"},    {"ha", U"ハ"},    {"hi", U"ヒ"},    {"fu", U"フ"},    {"he", U"ヘ"},    {"ho", U"ホ"},
            {"ma", U"マ"},    {"mi", U"ミ"},    {"mu", U"ム"},    {"me", U"メ"},    {"mo", U"モ"},    {"ya", U"ヤ"},
            {"yu", U"ユ"},    {"yo", U"ヨ"},    {"ra", U"ラ"},    {"ri", U"リ"},    {"ru", U"ル"},    {"re", U"レ"},
            {"ro", U"ロ"},    {"wa", U"ワ"},    {"ga", U"ガ"},    {"gi", U"ギ"},    {"gu", U"グ"},    {"ge", U"ゲ"},
            {"go", U"ゴ"},    {"za", U"ザ"},    {"ji", U"ジ"},    {"zu", U"ズ"},    {"ze", U"ゼ"},    {"zo", U"ゾ"},
            {"da", U"ダ"},    {"de", U"デ"},    {"do", U"ド"},    {"ba", U"バ"},    {"bi", U"ビ"},    {"bu", U"ブ"},
            {"be", U"ベ"},    {"bo", U"ボ"},    {"pa", U"パ"},    {"pi", U"ピ"},    {"pu", U"プ"},    {"pe", U"ペ"},
            {"po", U"ポ"},    {"sha", U"シャ"}, {"shu", U"シュ"}, {"sho", U"ショ"}, {"cha", U"チャ"}, {"chu", U"チュ"},
            {"cho", U"チョ"}, {"ja", U"ジャ"},  {"ju", U"ジュ"},  {"jo", U"ジョ"}};
        for (const char* c : {"k", "n", "h", "m", "r", "g", "b", "p"}) {
            const std::u32string i = [&] {
                for (const auto& [r, k] : s)
                    if (r == std::string(c) + "i") return k;
                return std::u32string();
            }();
            s.push_back({std::string(c) + "ya", i + U"ャ"});
            s.push_back({std::string(c) + "yu", i + U"ュ"});
            s.push_back({std::string(c) + "yo", i + U"ョ"});
        }
        std::sort(s.begin(), s.end(), [](const auto& a, const auto& b) {
            return a.first.size() != b.first.size() ? a.first.size() > b.first.size() : a.first < b.first;
        });
        return s;
    }();
    std::u32string out;
    for (std::size_t i = 0; i < romaji.size();) {
        if (i + 1 < romaji.size() && romaji[i] == romaji[i + 1] && romaji[i] != 'n' &&
            std::string("aiueo").find(romaji[i]) == std::string::npos) {
            out += U'ッ';
            ++i;
            continue;
        }
        bool found = false;
        for (const auto& [r, k] : kSyllables) {
            if (romaji.compare(i, r.size(), r) == 0) {
                out += k;
                i += r.size();
                found = true;
                break;
            }
        }
        if (found) continue;
        if (romaji[i] == 'n') {
            out += U'ン';
            ++i;
            continue;
        }
        return {};
    }
    return out;
}

struct Entry {
    long cost;
    std::u32string reading;  // katakana
};

std::map<std::u32string, Entry> ReadIpadic() {
    std::map<std::u32string, Entry> best;
    for (const char* file : kIpadicFiles) {
        const std::string command = std::string("iconv -f EUC-JP -t UTF-8 '") + kIpadic + "/" + file + "'";
        FILE* in = popen(command.c_str(), "r");
        if (in == nullptr) Fail(std::string("cannot read ") + file);
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, in) != nullptr) {
            std::vector<std::string> fields;
            std::stringstream line(buffer);
            std::string field;
            while (std::getline(line, field, ',')) fields.push_back(field);
            if (fields.size() < 12) continue;
            const std::u32string surface = Decode(fields[0]);
            std::u32string reading = Decode(fields[11]);
            if (const auto o = kJapaneseOverrides.find(fields[0]); o != kJapaneseOverrides.end())
                reading = Decode(o->second);
            if (surface.empty() || !IsKanji(surface[0]) || surface[0] == 0x3005 || reading.empty()) continue;
            bool ok = true;
            // Katakana is a loanword's, read as kana are: テレビ apart from 日本.
            for (char32_t c : surface) ok = ok && (IsKanji(c) || IsHiragana(c));
            for (char32_t c : reading) ok = ok && IsKatakana(c);
            if (!ok) continue;
            const long cost = std::strtol(fields[3].c_str(), nullptr, 10);
            const bool overridden = kJapaneseOverrides.count(fields[0]) != 0;
            auto it = best.find(surface);
            if (it == best.end() ||
                (!overridden && (cost < it->second.cost || (cost == it->second.cost && reading < it->second.reading))))
                best[surface] = {overridden ? -1 : cost, reading};
        }
        if (pclose(in) != 0) Fail(std::string("cannot read ") + file);
    }
    return best;
}

std::string Shown(const std::u32string& kana) { return Utf8Of(kana); }

std::vector<Word> JapaneseWords(const unihan::Readings& unihan, std::size_t& singles, std::size_t& changing) {
    const std::map<std::u32string, Entry> best = ReadIpadic();
    // A kanji alone: the dictionary's cheapest reading of it, else Unihan's
    // first on reading, else its first kun.
    std::map<char32_t, std::u32string> single;
    // At most three kana a kanji, so that a character never spells past the
    // encoder's bound (承 uketamawaru takes its on reading, shou).
    for (const auto& [surface, entry] : best)
        if (surface.size() == 1 && entry.reading.size() <= 3) single[surface[0]] = entry.reading;
    for (const auto* readings : {&unihan.japaneseOn, &unihan.japaneseKun})
        for (const auto& [cp, list] : *readings) {
            if (cp < kFirst || cp > kLast || single.count(cp) != 0 || list.empty()) continue;
            const std::u32string kana = KatakanaOf(list[0]);
            if (!kana.empty() && kana.size() <= 3) single[cp] = kana;
        }
    std::vector<Word> words;
    for (const auto& [cp, kana] : single) words.push_back({std::u32string(1, cp), KanaBytes(kana), Shown(kana)});
    singles = words.size();

    struct Candidate {
        const std::u32string* surface;
        const Entry* entry;
        bool changes;
    };
    std::vector<Candidate> candidates;
    for (const auto& [surface, entry] : best) {
        if (surface.size() < 2 || entry.reading.size() > 3 * surface.size()) continue;
        std::u32string alone;
        for (char32_t c : surface) {
            if (IsKanji(c) && single.count(c) != 0)
                alone += single.at(c);
            else
                alone += c;
        }
        std::u32string katakana;
        for (char32_t c : alone) katakana += IsHiragana(c) ? c + 0x60 : c;
        candidates.push_back({&surface, &entry, katakana != entry.reading});
    }
    // What changes a reading first, then what only joins; each by cost, the
    // words of two kanji or more before those of one with its kana.
    const auto kanji = [](const std::u32string& s) {
        std::size_t n = 0;
        for (char32_t c : s) n += IsKanji(c);
        return n;
    };
    std::stable_sort(candidates.begin(), candidates.end(), [&](const Candidate& a, const Candidate& b) {
        if (a.changes != b.changes) return a.changes;
        const bool aMany = kanji(*a.surface) >= 2, bMany = kanji(*b.surface) >= 2;
        if (aMany != bMany) return aMany;
        if (a.entry->cost != b.entry->cost) return a.entry->cost < b.entry->cost;
        return *a.surface < *b.surface;
    });
    std::size_t spent = 0, joined = 0;
    changing = 0;
    for (const Candidate& c : candidates) {
        const std::size_t cost = 3 * (c.surface->size() - 1) + 4 + c.entry->reading.size();
        if (c.changes ? spent + cost > kJapaneseBudget : joined + cost > kJoinedJapaneseBudget) continue;
        (c.changes ? spent : joined) += cost;
        changing += c.changes;
        words.push_back({*c.surface, KanaBytes(c.entry->reading), Shown(c.entry->reading)});
    }
    return words;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: hanwords-generate PHRASES.json OUTPUT.inc LISTING.txt\n");
        return 2;
    }
    const unihan::Readings unihan = unihan::Read();
    std::size_t changing = 0;
    const std::vector<Word> mandarin = MandarinWords(argv[1], unihan.mandarin, changing);

    std::ostringstream os;
    os << "// Generated by tools/asciitable/hanwords.cpp. Do not edit; a listing of the\n"
          "// words with their readings is beside it in HanWords.txt.\n"
          "// Mandarin words: @pinyin-pro/data (ISC licence), with Unihan's readings\n"
          "// ("
       << unihan.version << "). Japanese words: mecab-ipadic, whose notice follows:\n"
       << IpadicNotice("//   ")
       << "//\n"
          "// Regenerate:\n"
          "//   npm ci --prefix tools/asciitable\n"
          "//   cmake -S . -B build-tablegen -G Ninja -DPALVORIN_BUILD_TABLEGEN=ON\n"
          "//   ninja -C build-tablegen hanwords\n"
          "//\n"
          "// The words starting with code point cp (kHanWordsFirst..kHanWordsLast) are\n"
          "// grouped by their second character: the pairs k in\n"
          "// [kXStart[cp - kHanWordsFirst], kXStart[cp - kHanWordsFirst + 1]), sorted by\n"
          "// kXNext[k], that character (0: the character alone, first). Pair k holds the\n"
          "// words [kXPairs[2k], kXPairs[2k + 2]), by their third character (the pair\n"
          "// alone last), the longest first. The UTF-8 of what follows the pair (3 bytes\n"
          "// a character) stands one word after another from\n"
          "// kXKeys + (kXPairs[2k + 1] & 0xFFFFFFF), each (kXPairs[2k + 1] >> 28) characters\n"
          "// long where that is not 0, the shorter padded with NULs. Word w has\n"
          "// (kXReadings[w] >> 8 & 0xF) characters after the pair and reads as\n"
          "// kXPool[kXReadings[w] >> 12 ...] for (kXReadings[w] & 0xFF) bytes. kXNext ends\n"
          "// in 7 zeros and kXPool in 16, for the reads of whole vectors.\n\n";
    os << "constexpr char32_t kHanWordsFirst = " << static_cast<unsigned long>(kFirst) << ";\n";
    os << "constexpr char32_t kHanWordsLast = " << static_cast<unsigned long>(kLast) << ";\n\n";
    const std::size_t zhBytes = WriteLexicon(os, "Zh", mandarin);
    std::size_t singles = 0, jaChanging = 0;
    const std::vector<Word> japanese = JapaneseWords(unihan, singles, jaChanging);
    const std::size_t jaBytes = WriteLexicon(os, "Ja", japanese);

    std::ostringstream listing;
    listing << "# Generated by tools/asciitable/hanwords.cpp with text/HanWords.inc: every word\n"
               "# of its tables and how it reads, one a line.\n"
               "# Mandarin words: @pinyin-pro/data (ISC licence). Japanese words: mecab-ipadic,\n"
               "# whose notice follows.\n"
            << IpadicNotice("#   ");
    std::vector<std::string> lines;
    for (const Word& w : mandarin) lines.push_back("zh\t" + Utf8Of(w.chars) + "\t" + w.shown + "\n");
    for (const Word& w : japanese) lines.push_back("ja\t" + Utf8Of(w.chars) + "\t" + w.shown + "\n");
    std::sort(lines.begin(), lines.end());
    for (const std::string& line : lines) listing << line;

    for (const auto& [path, text] :
         {std::pair<const char*, std::string>{argv[2], os.str()}, {argv[3], listing.str()}}) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) Fail(std::string("cannot write ") + path);
    }
    std::fprintf(stderr,
                 "hanwords-generate: %zu Mandarin words (%zu that change a reading), %zu table bytes; %zu Japanese "
                 "(%zu kanji alone, %zu words that change a reading), %zu table bytes\n",
                 mandarin.size(), changing, zhBytes, japanese.size(), singles, jaChanging, jaBytes);
    return 0;
}
