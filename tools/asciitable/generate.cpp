// Writes text/AsciiTable.inc: the fixed US-ASCII spelling of every code point
// from U+0080 up, computed once here with ICU (and glibc's transliteration for
// the symbols ICU leaves alone) so that the program itself never needs either
// and its output never depends on the machine.
//
// Usage: asciitable-generate OUTPUT.inc

#include <gnu/libc-version.h>
#include <iconv.h>
#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>
#include <unicode/utypes.h>
#include <unicode/uversion.h>

#include "Unihan.h"

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr char32_t kLastCodePoint = 0x10FFFF;
constexpr unsigned kBlockShift = 7;
constexpr unsigned kBlockSize = 1u << kBlockShift;

// Stage-2 values with a fixed meaning, relied on by the encoder.
constexpr std::uint16_t kEntryUnknown = 0;  // "?"
constexpr std::uint16_t kEntryDropped = 1;  // nothing

// What the encoder must look at the neighbours for (an entry's bits 4 to 7).
constexpr unsigned kFlagHan = 1;        // a capitalised Mandarin syllable, set off by spaces
constexpr unsigned kFlagKana = 2;       // Hepburn, with the small kana's rules
constexpr unsigned kFlagFraction = 4;   // a space after a digit: 1 1/2
constexpr unsigned kFlagLeading = 8;    // a Thai vowel written before the consonant it follows
constexpr unsigned kFlagInherent = 16;  // a consonant with its inherent a, which a sign after it may take
constexpr unsigned kFlagTakesA = 32;    // a sign that takes the inherent a of the consonant before it
constexpr unsigned kFlagPause = 64;     // a Japanese comma or full stop, set off from the word after it

// The encoder copies a spelling as one word of eight bytes.
constexpr std::size_t kLongestSpelling = 8;

// Invisible characters that carry no text: dropped rather than shown as "?".
constexpr char32_t kDroppedFormat[] = {0xFEFF, 0x200B, 0x200C, 0x200D, 0x2060};

// Spellings fixed by hand; they win over the transform, whatever ICU's
// version says.
struct Override {
    char32_t cp;
    const char* ascii;  // nullptr: "?"
};
constexpr Override kOverrides[] = {
    {0x00D7, "x"},    // 1920x1080, not 1920*1080
    {0x00B0, "deg"},  // neither ICU nor glibc spell it
    {0x018F, "E"},    // schwa, as Azerbaijani writes it without one
    {0x0259, "e"},
};

[[noreturn]] void Fail(const char* what, UErrorCode status) {
    std::fprintf(stderr, "asciitable-generate: %s: %s\n", what, u_errorName(status));
    std::exit(1);
}

bool IsDroppedFormat(UChar32 c) {
    for (char32_t f : kDroppedFormat)
        if (static_cast<UChar32>(f) == c) return true;
    return false;
}

bool IsMark(UChar32 c) { return (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0; }

// known == false: no ASCII spelling, written as "?".
struct Spelling {
    bool known = false;
    std::string ascii;
    unsigned flags = 0;
};

bool IsFraction(UChar32 c) { return (c >= 0xBC && c <= 0xBE) || (c >= 0x2150 && c <= 0x215F) || c == 0x2189; }

bool IsKana(UChar32 c) { return (c >= 0x3041 && c <= 0x3096) || (c >= 0x30A1 && c <= 0x30FA) || c == 0x30FC; }

std::string Capitalised(std::string s) {
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
    return s;
}

// Revised Romanization, a syllable on its own: the initial, the vowel and
// the final as that final sounds at the end of a word.
std::string RevisedRomanization(UChar32 c) {
    static const char* const kInitial[] = {"g",  "kk", "n", "d",  "tt", "r", "m", "b", "pp", "s",
                                           "ss", "",   "j", "jj", "ch", "k", "t", "p", "h"};
    static const char* const kVowel[] = {"a",  "ae", "ya", "yae", "eo", "e",  "yeo", "ye", "o",  "wa", "wae",
                                         "oe", "yo", "u",  "wo",  "we", "wi", "yu",  "eu", "ui", "i"};
    static const char* const kFinal[] = {"",  "k", "k", "k", "n", "n", "n", "t",  "l", "k", "l", "l", "l", "l",
                                         "p", "l", "m", "p", "p", "t", "t", "ng", "t", "t", "k", "t", "p", "t"};
    const int index = c - 0xAC00;
    return std::string(kInitial[index / (21 * 28)]) + kVowel[index / 28 % 21] + kFinal[index % 28];
}

// --- Japanese punctuation and forms ---
// Neither ICU nor glibc spell most of them. Quoting brackets become the
// single quote, which ends no quoted attribute of the playlist; 〈〉《》
// keep CLDR's < > and << >>.
struct JapaneseForm {
    char32_t cp;
    const char* ascii;
    unsigned flags = 0;
};
constexpr JapaneseForm kJapaneseForms[] = {
    {0x3001, ",", kFlagPause},
    {0x3002, ".", kFlagPause},
    {0x300C, "'"},
    {0x300D, "'"},
    {0x300E, "'"},
    {0x300F, "'"},
    {0x3010, "["},
    {0x3011, "]"},
    {0x3016, "["},
    {0x3017, "]"},
    {0x301C, "~"},
    {0x3030, "~"},
    {0x30FB, " "},
    {0x2103, "degC"},  // beside the degree sign's deg
    {0x2109, "degF"},
    // The voicing marks: the encoder joins them to the kana before them,
    // and drops them anywhere else.
    {0x3099, ""},
    {0x309A, ""},
    {0x309B, ""},
    {0x309C, ""},
};

// The half-width katakana and forms, and the full-width signs, read as the
// one character they stand for (ﾃ as テ, ￥ as ¥).
bool IsWidthForm(UChar32 c) { return (c >= 0xFF61 && c <= 0xFF9F) || (c >= 0xFFE0 && c <= 0xFFE6); }
// --- end of Japanese punctuation and forms ---

class Speller {
public:
    Speller() {
        UErrorCode status = U_ZERO_ERROR;
        nfkd_ = icu::Normalizer2::getNFKDInstance(status);
        if (U_FAILURE(status)) Fail("NFKD", status);
        latin_ = Make("Latin-ASCII");
        anyLatin_ = Make("Any-Latin");
        // BGN/PCGN, widely used for names: Rossiya, not Rossiia.
        cyrillic_ = Make("ru-ru_Latn/BGN");
        greek_ = Make("el-el_Latn/BGN");
        han_ = Make("Han-Latin");
        mandarin_ = unihan::Read().mandarin;
        katakana_ = Make("Katakana-Latin");
        if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) Fail("the locale C.UTF-8", U_ZERO_ERROR);
        translit_ = iconv_open("ASCII//TRANSLIT", "UTF-8");
        if (translit_ == reinterpret_cast<iconv_t>(-1)) Fail("iconv ASCII//TRANSLIT", U_ZERO_ERROR);
        for (UChar32 c = 0x80; c <= static_cast<UChar32>(kLastCodePoint); ++c) {
            if (!IsMark(c)) continue;
            if (Sign(c).flags & kFlagTakesA) takingScripts_.insert(ScriptOf(c));
        }
    }

    // A combining sign that spells a sound (an Indic vowel sign, a virama,
    // a Thai vowel above or below its consonant): what it adds after a
    // consonant of its script, or takes away from its inherent a. Latin's
    // accents, of no script of their own, stay dropped.
    Spelling Sign(UChar32 mark) const {
        const UScriptCode script = ScriptOf(mark);
        if (script == USCRIPT_COMMON || script == USCRIPT_INHERITED || script == USCRIPT_LATIN ||
            script == USCRIPT_UNKNOWN)
            return {};
        // The first consonant of its block, its own spelling and that with
        // the sign after it: a consonant with an inherent a where the script
        // has them.
        const UChar32 block = mark & ~0x7F;
        UChar32 base = -1;
        for (int pass = 0; pass < 2 && base < 0; ++pass) {
            for (UChar32 c = block; c < block + 0x80; ++c) {
                if (ScriptOf(c) != script || u_charType(c) != U_OTHER_LETTER) continue;
                const Spelling alone = Letters(icu::UnicodeString(c));
                if (alone.known && alone.ascii.size() >= (pass == 0 ? 2 : 1) &&
                    (pass == 1 || alone.ascii.back() == 'a')) {
                    base = c;
                    break;
                }
            }
        }
        if (base < 0) return {};
        const std::string a = Letters(icu::UnicodeString(base)).ascii;
        const Spelling signed_ = Letters(icu::UnicodeString(base) + icu::UnicodeString(mark));
        if (!signed_.known) return {};
        const std::string& b = signed_.ascii;
        if (b.compare(0, a.size(), a) == 0) return {true, b.substr(a.size())};
        if (a.back() == 'a' && b.compare(0, a.size() - 1, a, 0, a.size() - 1) == 0)
            return {true, b.substr(a.size() - 1), kFlagTakesA};
        return {};
    }

    Spelling Spell(UChar32 cp) const {
        for (const Override& o : kOverrides) {
            if (static_cast<UChar32>(o.cp) == cp) {
                if (o.ascii == nullptr) return {};
                return {true, o.ascii};
            }
        }
        if (const Spelling form = Japanese(cp); form.known) return form;
        if (cp >= 0xAC00 && cp <= 0xD7A3) return {true, RevisedRomanization(cp)};
        if (IsKana(cp)) return Kana(cp);
        // Latin and the symbols that CLDR spells: as they always were.
        Spelling result = LatinAscii(cp);
        if (result.known) {
            if (IsFraction(cp)) result.flags = kFlagFraction;
            return result;
        }
        UErrorCode status = U_ZERO_ERROR;
        const UScriptCode script = uscript_getScript(cp, &status);
        if (U_FAILURE(status)) Fail("script", status);
        if (script == USCRIPT_HAN) {
            result = Han(cp);
            if (result.known) return result;
        } else if (script != USCRIPT_COMMON && script != USCRIPT_INHERITED && script != USCRIPT_LATIN &&
                   script != USCRIPT_UNKNOWN) {
            result = Romanized(cp, script);
            if (cp >= 0x0E40 && cp <= 0x0E44) result.flags = kFlagLeading;
            if (takingScripts_.count(script) != 0 && result.ascii.size() >= 2 && result.ascii.back() == 'a')
                result.flags = kFlagInherent;
            if (result.known) return result;
        }
        return Translit(cp);
    }

private:
    static std::unique_ptr<icu::Transliterator> Make(const char* id) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> t(icu::Transliterator::createInstance(id, UTRANS_FORWARD, status));
        if (U_FAILURE(status)) Fail(id, status);
        return t;
    }

    Spelling LatinAscii(UChar32 cp) const {
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString text = nfkd_->normalize(icu::UnicodeString(cp), status);
        if (U_FAILURE(status)) Fail("normalize", status);
        latin_->transliterate(text);
        Spelling result = Printable(text);
        if (result.known) return result;
        // The decomposition can split a letter that Latin-ASCII knows whole
        // (Catalan L with middle dot into L and U+00B7).
        text = icu::UnicodeString(cp);
        latin_->transliterate(text);
        return Printable(text);
    }

    // The other scripts' letters, each as it reads inside a word; a capital
    // as its small letter with the first letter capitalised (Zh, not ZH).
    Spelling Romanized(UChar32 cp, UScriptCode script) const {
        const UChar32 lower = u_tolower(cp);
        if (lower != cp) {
            Spelling small = Romanized(lower, script);
            small.ascii = Capitalised(small.ascii);
            return small;
        }
        icu::UnicodeString text(cp);
        if (script == USCRIPT_CYRILLIC) {
            // After a consonant: e, not the ye of a word's start.
            text = icu::UnicodeString(static_cast<UChar32>(0x0431)) + text;
            cyrillic_->transliterate(text);
            if (text.startsWith(icu::UnicodeString(u'b')) && !Holds(text, script))
                text.remove(0, 1);
            else
                text = icu::UnicodeString(cp);
        } else if (script == USCRIPT_GREEK) {
            greek_->transliterate(text);
            if (Holds(text, script)) text = icu::UnicodeString(cp);
        }
        if (Holds(text, script)) anyLatin_->transliterate(text);
        UErrorCode status = U_ZERO_ERROR;
        text = nfkd_->normalize(text, status);
        if (U_FAILURE(status)) Fail("normalize", status);
        latin_->transliterate(text);
        return Cleaned(text);
    }

    static UScriptCode ScriptOf(UChar32 c) {
        UErrorCode status = U_ZERO_ERROR;
        const UScriptCode script = uscript_getScript(c, &status);
        if (U_FAILURE(status)) Fail("script", status);
        return script;
    }

    // ICU's romanization of a few characters, as ASCII letters.
    Spelling Letters(icu::UnicodeString text) const {
        anyLatin_->transliterate(text);
        UErrorCode status = U_ZERO_ERROR;
        text = nfkd_->normalize(text, status);
        if (U_FAILURE(status)) Fail("normalize", status);
        latin_->transliterate(text);
        return Cleaned(text);
    }

    // The most common Mandarin reading, without its tone, capitalised.
    Spelling Han(UChar32 cp) const {
        // Unihan's most frequent reading, as the word tables take it too
        // (hanwords.cpp); ICU's for the characters it leaves out.
        if (const auto it = mandarin_.find(static_cast<char32_t>(cp)); it != mandarin_.end())
            return {true, Capitalised(it->second), kFlagHan};
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString text = nfkd_->normalize(icu::UnicodeString(cp), status);
        if (U_FAILURE(status)) Fail("normalize", status);
        han_->transliterate(text);
        text = nfkd_->normalize(text, status);
        if (U_FAILURE(status)) Fail("normalize", status);
        std::string reading;
        for (int32_t i = 0; i < text.length(); ++i) {
            const char16_t c = text.charAt(i);
            if (c == 0x0308 && !reading.empty() && reading.back() == 'u') {
                reading.back() = 'y';  // lu with diaeresis: lyu, as passports write it
                reading.push_back('u');
                continue;
            }
            if (IsMark(c)) continue;
            if (c < 'a' || c > 'z') return {};
            reading.push_back(static_cast<char>(c));
        }
        if (reading.empty()) return {};
        return {true, Capitalised(reading), kFlagHan};
    }

    // The compatibility forms of these (vertical, half-width) too.
    Spelling Japanese(UChar32 cp) const {
        UErrorCode status = U_ZERO_ERROR;
        const icu::UnicodeString compat = nfkd_->normalize(icu::UnicodeString(cp), status);
        if (U_FAILURE(status)) Fail("normalize", status);
        const UChar32 one = compat.countChar32() == 1 ? compat.char32At(0) : cp;
        for (const JapaneseForm& f : kJapaneseForms)
            if (static_cast<UChar32>(f.cp) == one) return {true, f.ascii, f.flags};
        if (IsWidthForm(cp) && one != cp) return Spell(one);
        return {};
    }

    // Hepburn: the syllable of each kana; the small ones and the long-vowel
    // mark are finished by the encoder, which sees their neighbours.
    Spelling Kana(UChar32 cp) const {
        if (cp == 0x30FC) return {true, "-", kFlagKana};
        const UChar32 katakana = cp < 0x30A0 ? cp + 0x60 : cp;
        switch (katakana) {
        case 0x30C3:
            return {true, "", kFlagKana};  // the small tsu doubles what follows
        case 0x30C2:
            return {true, "ji", kFlagKana};
        case 0x30C5:
            return {true, "zu", kFlagKana};
        case 0x30F0:
            return {true, "i", kFlagKana};
        case 0x30F1:
            return {true, "e", kFlagKana};
        case 0x30F2:
            return {true, "o", kFlagKana};
        default:
            break;
        }
        icu::UnicodeString text(katakana);
        katakana_->transliterate(text);
        std::string syllable;
        for (int32_t i = 0; i < text.length(); ++i) {
            const char16_t c = text.charAt(i);
            if (c == u'~') continue;  // ICU's mark of a small kana
            if (c < 'a' || c > 'z') return {};
            syllable.push_back(static_cast<char>(c));
        }
        if (syllable.empty()) return {};
        return {true, syllable, kFlagKana};
    }

    // glibc's spelling, for symbols (£ GBP, · .); its "?" means it has none.
    Spelling Translit(UChar32 cp) const {
        std::string utf8;
        icu::UnicodeString(cp).toUTF8String(utf8);
        char out[64];
        char* in = utf8.data();
        std::size_t inLeft = utf8.size();
        char* at = out;
        std::size_t outLeft = sizeof out;
        iconv(translit_, nullptr, nullptr, nullptr, nullptr);
        if (iconv(translit_, &in, &inLeft, &at, &outLeft) == static_cast<std::size_t>(-1)) return {};
        std::string ascii(out, at);
        const std::size_t first = ascii.find_first_not_of(' ');
        if (first == std::string::npos) return {};
        ascii = ascii.substr(first, ascii.find_last_not_of(' ') - first + 1);
        for (char c : ascii)
            if (c == '?' || c < 0x20 || c > 0x7E) return {};
        return {true, ascii};
    }

    static bool Holds(const icu::UnicodeString& text, UScriptCode script) {
        for (int32_t i = 0; i < text.length();) {
            const UChar32 c = text.char32At(i);
            i += U16_LENGTH(c);
            UErrorCode status = U_ZERO_ERROR;
            if (uscript_getScript(c, &status) == script) return true;
        }
        return false;
    }

    // A romanization's leftovers: the letters for ayin and hamza as the
    // apostrophe that stands for them in ASCII, other modifier letters
    // dropped, and never a quotation mark for a letter (it would end a
    // quoted attribute of the playlist).
    Spelling Cleaned(const icu::UnicodeString& text) const {
        Spelling result{true, {}};
        for (int32_t i = 0; i < text.length();) {
            const UChar32 c = text.char32At(i);
            i += U16_LENGTH(c);
            if (IsMark(c) || IsDroppedFormat(c) || c == u'"') continue;
            if (c == 0x02BE || c == 0x02BF || c == 0x02BB || c == 0x02BC || c == 0x02B9) {
                result.ascii.push_back('\'');
                continue;
            }
            const std::int8_t type = static_cast<std::int8_t>(u_charType(c));
            if (type == U_MODIFIER_LETTER || type == U_MODIFIER_SYMBOL || c == 0x02BA) continue;
            if (c < 0x20 || c > 0x7E) return {};
            result.ascii.push_back(static_cast<char>(c));
        }
        return result;
    }

    static Spelling Printable(const icu::UnicodeString& text) {
        Spelling result{true, {}};
        for (int32_t i = 0; i < text.length();) {
            UChar32 c = text.char32At(i);
            i += U16_LENGTH(c);
            if (IsMark(c) || IsDroppedFormat(c)) continue;
            // Only printable ASCII: a control character (a line break above
            // all) in the middle of a playlist line would change its meaning.
            if (c < 0x20 || c > 0x7E) return {};
            result.ascii.push_back(static_cast<char>(c));
        }
        return result;
    }

    const icu::Normalizer2* nfkd_ = nullptr;
    std::unique_ptr<icu::Transliterator> latin_, anyLatin_, cyrillic_, greek_, han_, katakana_;
    iconv_t translit_;
    std::map<char32_t, std::string> mandarin_;
    std::set<UScriptCode> takingScripts_;  // whose consonants a sign may take the a of
};

std::string CString(const std::string& s) {
    std::string out;
    for (char c : s) {
        // '?' too, so that no "??x" can ever read as a trigraph.
        if (c == '"' || c == '\\' || c == '?') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

template <typename T>
void WriteArray(std::ostream& os, const char* decl, const std::vector<T>& values, int perLine) {
    os << decl << " = {\n";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i % perLine == 0) os << "   ";
        os << ' ' << static_cast<unsigned long>(values[i]) << ',';
        if (i % perLine == static_cast<std::size_t>(perLine - 1) || i + 1 == values.size()) os << '\n';
    }
    os << "};\n\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: asciitable-generate OUTPUT.inc\n");
        return 2;
    }
    Speller speller;

    // Distinct spellings with their flags, numbered in first-seen order; 0
    // and 1 are fixed.
    using Key = std::pair<std::string, unsigned>;
    std::vector<Key> spellings = {{"?", 0}, {"", 0}};
    std::map<Key, std::uint16_t> spellingIndex = {{spellings[0], 0}, {spellings[1], 1}};
    std::vector<std::uint16_t> entryOf(kLastCodePoint + 1, kEntryUnknown);
    std::size_t emptyFromTransform = 0;

    for (char32_t cp = 0x80; cp <= kLastCodePoint; ++cp) {
        UChar32 c = static_cast<UChar32>(cp);
        if (U_IS_SURROGATE(c)) continue;  // the encoder pairs them itself
        if (IsDroppedFormat(c)) {
            entryOf[cp] = kEntryDropped;
            continue;
        }
        Spelling s = IsMark(c) ? speller.Sign(c) : speller.Spell(c);
        if (IsMark(c) && (!s.known || (s.ascii.empty() && s.flags == 0))) {
            entryOf[cp] = kEntryDropped;
            continue;
        }
        if (!s.known) continue;
        if (s.ascii.empty() && s.flags == 0) ++emptyFromTransform;
        // A whole phrase in one ligature (U+FDFA) is no letter to spell.
        if (s.ascii.size() > kLongestSpelling) continue;
        const Key key{s.ascii, s.flags};
        auto [it, added] = spellingIndex.emplace(key, static_cast<std::uint16_t>(spellings.size()));
        if (added) {
            spellings.push_back(key);
            if (spellings.size() > 0xFFFF) {
                std::fprintf(stderr, "asciitable-generate: too many spellings\n");
                return 1;
            }
        }
        entryOf[cp] = it->second;
    }

    // One pool holds every spelling; a spelling already inside it is shared.
    std::string pool;
    std::vector<std::uint32_t> entries;
    for (const auto& [s, flags] : spellings) {
        std::size_t at = s.empty() ? 0 : pool.find(s);
        if (at == std::string::npos) {
            at = pool.size();
            pool += s;
        }
        if (at > 0xFFFFF) {
            std::fprintf(stderr, "asciitable-generate: pool too large\n");
            return 1;
        }
        entries.push_back(static_cast<std::uint32_t>(at << 12 | flags << 4 | s.size()));
    }

    // Two stages: identical blocks are stored once.
    std::vector<std::uint16_t> stage1;
    std::vector<std::uint16_t> stage2;
    std::map<std::vector<std::uint16_t>, std::uint16_t> blockIndex;
    for (char32_t base = 0; base <= kLastCodePoint; base += kBlockSize) {
        std::vector<std::uint16_t> block(entryOf.begin() + base, entryOf.begin() + base + kBlockSize);
        auto [it, added] = blockIndex.emplace(block, static_cast<std::uint16_t>(blockIndex.size()));
        if (added) stage2.insert(stage2.end(), block.begin(), block.end());
        stage1.push_back(it->second);
    }
    const bool narrowStage1 = blockIndex.size() <= 0x100;

    UVersionInfo unicode;
    u_getUnicodeVersion(unicode);
    char unicodeText[U_MAX_VERSION_STRING_LENGTH];
    u_versionToString(unicode, unicodeText);

    std::ostringstream os;
    os << "// Generated by tools/asciitable/generate.cpp from ICU " U_ICU_VERSION " (Unicode " << unicodeText
       << ") and glibc " << gnu_get_libc_version()
       << ". Do not edit.\n"
          "// Regenerate:\n"
          "//   cmake -S . -B build-tablegen -G Ninja -DPALVORIN_BUILD_TABLEGEN=ON\n"
          "//   ninja -C build-tablegen asciitable\n"
          "//\n"
          "// Code point cp (U+0080 and up) spells as\n"
          "//   e = kAsciiEntries[kAsciiStage2[kAsciiStage1[cp >> kAsciiBlockShift] * kAsciiBlockSize\n"
          "//                                  + (cp & (kAsciiBlockSize - 1))]]\n"
          "//   kAsciiPool[e >> 12 ...] for (e & 0xF) bytes, with the flags (e >> 4) & 0xFF:\n"
          "//   1 a Mandarin syllable, 2 a kana, 4 a vulgar fraction, 8 a Thai vowel written\n"
          "//   before its consonant, 16 a consonant with an inherent a, 32 a sign that\n"
          "//   takes that a, 64 a Japanese comma or full stop.\n"
          "// Entry 0 is \"?\", entry 1 is empty (dropped). Slots below U+0080 and the\n"
          "// surrogates are never looked up and hold entry 0.\n\n";
    os << "constexpr unsigned kAsciiBlockShift = " << kBlockShift << ";\n";
    os << "constexpr unsigned kAsciiBlockSize = " << kBlockSize << ";\n\n";
    os << "constexpr char kAsciiPool[] =\n";
    for (std::size_t i = 0; i < pool.size(); i += 72) os << "    \"" << CString(pool.substr(i, 72)) << "\"\n";
    os << "    ;\n\n";
    WriteArray(os, "constexpr std::uint32_t kAsciiEntries[]", entries, 10);
    WriteArray(os, narrowStage1 ? "constexpr std::uint8_t kAsciiStage1[]" : "constexpr std::uint16_t kAsciiStage1[]",
               stage1, 20);
    WriteArray(os, "constexpr std::uint16_t kAsciiStage2[]", stage2, 16);

    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << os.str();
    out.close();
    if (!out) {
        std::fprintf(stderr, "asciitable-generate: cannot write %s\n", argv[1]);
        return 1;
    }
    std::fprintf(stderr,
                 "asciitable-generate: %zu spellings, %zu pool bytes, %zu blocks, %zu emptied by the transform, "
                 "%zu bytes written\n",
                 spellings.size(), pool.size(), blockIndex.size(), emptyFromTransform, os.str().size());
    return 0;
}
