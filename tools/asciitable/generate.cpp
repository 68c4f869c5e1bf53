// Writes text/AsciiTable.inc: the fixed US-ASCII spelling of every code point
// from U+0080 up, computed once here with ICU (and glibc's transliteration for
// the symbols ICU leaves alone) so that the program itself never needs either
// and its output never depends on the machine.
//
// Usage: asciitable-generate OUTPUT.inc [LISTING.txt]
//
// The listing names every assigned code point with its spelling and flags,
// one a line, so that a change of spelling reviews as a one-line diff.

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
#include <iterator>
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
constexpr unsigned kFlagCapital = 64;   // a capital spelled with several letters: all capitals in a word of capitals
constexpr unsigned kFlagContext = 128;  // a letter spelled by its neighbours (Greek digraphs, ng, anusvara)
constexpr unsigned kFlagPause = 256;    // a Japanese comma or full stop, set off from the word after it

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

// ---- Cyrillic tables ----

// ICU's BGN/PCGN romanizations of the languages written in Cyrillic, in the
// order they are asked for a letter: Russian first, so that the letters the
// languages share read as in Russian (Ukrainian г stays g).
constexpr const char* kCyrillicTables[] = {
    "ru-ru_Latn/BGN", "uk-uk_Latn/BGN", "be-be_Latn/BGN", "bg-bg_Latn/BGN", "mk-mk_Latn/BGN", "sr-sr_Latn/BGN",
    "kk-kk_Latn/BGN", "ky-ky_Latn/BGN", "mn-mn_Latn/BGN", "uz_Cyrl-uz/BGN", "tk_Cyrl-tk/BGN", "az_Cyrl-az/BGN",
};

// Small letters that the tables above lack or spell otherwise.
constexpr Override kCyrillicByHand[] = {
    // Ukrainian as its own system writes it inside a word (Ukraina), which
    // BGN/PCGN took over in 2019; ICU's table is the older one (Ukrayina).
    {0x0454, "ie"},
    {0x0457, "i"},
    // Tatar, Bashkir, Tajik, Yakut and the languages of the north and the
    // Caucasus, which have no table in ICU: as the Turkic tables write the
    // same sounds (Kazakh q, gh, ng; Tajik j for its che).
    {0x0497, "j"},   // zhe with descender (Tatar, Kalmyk)
    {0x04B7, "j"},   // che with descender (Tajik)
    {0x04A1, "q"},   // Bashkir qa
    {0x0499, "dh"},  // ze with descender (Bashkir)
    {0x04AB, "th"},  // es with descender (Bashkir)
    {0x0495, "gh"},  // ghe with middle hook (Yakut)
    {0x04A5, "ng"},  // en ghe (Yakut, Altai)
    {0x04C8, "ng"},  // en with hook (Nenets, Khanty)
    {0x04C4, "q"},   // ka with hook (Chukchi)
    {0x04CF, "'"},   // palochka (Chechen, Avar, Kabardian): the stop it marks
    {0x04BD, "ch"},  // Abkhasian che
    {0x04BF, "ch"},
    {0x04E1, "dz"},  // Abkhasian dze
    {0x04B5, "ts"},  // te tse
    {0x04CC, "ch"},  // Khakassian che
    {0x051B, "q"},   // Kurdish qa and we
    {0x051D, "w"},
    // The letters of the old Russian spelling, as they were read.
    {0x0463, "e"},  // yat
    {0x0473, "f"},  // fita
    {0x0475, "i"},  // izhitsa
};

// ---- end of Cyrillic tables ----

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
        for (const char* id : kCyrillicTables) cyrillicTables_.push_back(Make(id));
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
            if (small.ascii.size() >= 2 && small.ascii[1] >= 'a' && small.ascii[1] <= 'z') small.flags |= kFlagCapital;
            return small;
        }
        icu::UnicodeString text(cp);
        if (script == USCRIPT_CYRILLIC) {
            const Spelling letter = Cyrillic(cp);
            if (letter.known) return letter;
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

    // ---- Cyrillic: the letters of every language written in it ----

    // A small letter: by hand where no table of ICU has it (or where the
    // language's own table differs), then by the first BGN/PCGN table of
    // ICU's that knows it, Russian first (it wins for the letters the
    // languages share), then as the letter it is drawn from (KA WITH
    // DESCENDER as KA).
    Spelling Cyrillic(UChar32 cp) const {
        for (const Override& o : kCyrillicByHand)
            if (static_cast<UChar32>(o.cp) == cp) return {true, o.ascii};
        for (const auto& language : cyrillicTables_) {
            // After a consonant: e, not the ye of a word's start.
            icu::UnicodeString text = icu::UnicodeString(static_cast<UChar32>(0x0431)) + icu::UnicodeString(cp);
            language->transliterate(text);
            if (!text.startsWith(icu::UnicodeString(u'b')) || Holds(text, USCRIPT_CYRILLIC)) continue;
            text.remove(0, 1);
            // The tables' middle dot only keeps letters apart for a reader
            // who would turn the Latin back (Russian э as ·e).
            text.findAndReplace(icu::UnicodeString(static_cast<UChar32>(0x00B7)), icu::UnicodeString());
            UErrorCode status = U_ZERO_ERROR;
            text = nfkd_->normalize(text, status);
            if (U_FAILURE(status)) Fail("normalize", status);
            latin_->transliterate(text);
            const Spelling letter = Cleaned(text);
            if (letter.known) return letter;
        }
        const UChar32 base = DrawnFrom(cp);
        if (base >= 0) return Cyrillic(base);
        return {};
    }

    // The letter that a letter "X WITH ..." is drawn from, or -1.
    static UChar32 DrawnFrom(UChar32 cp) {
        UErrorCode status = U_ZERO_ERROR;
        char name[128];
        const int32_t length = u_charName(cp, U_UNICODE_CHAR_NAME, name, sizeof name, &status);
        if (U_FAILURE(status)) return -1;
        const std::string full(name, static_cast<std::size_t>(length));
        const std::size_t with = full.find(" WITH ");
        if (with == std::string::npos) return -1;
        const UChar32 base = u_charFromName(U_UNICODE_CHAR_NAME, full.substr(0, with).c_str(), &status);
        if (U_FAILURE(status) || base == cp) return -1;
        return base;
    }

    // ---- end of Cyrillic ----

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
    std::unique_ptr<icu::Transliterator> latin_, anyLatin_, greek_, han_, katakana_;
    std::vector<std::unique_ptr<icu::Transliterator>> cyrillicTables_;
    iconv_t translit_;
    std::map<char32_t, std::string> mandarin_;
    std::set<UScriptCode> takingScripts_;  // whose consonants a sign may take the a of
};

// ---- Greek, Cyrillic ng and Devanagari: letters spelled by their neighbours ----

// The letters of BGN/PCGN's Greek digraphs that the encoder spells as a
// pair: the upsilon after a vowel (ou, av, ef), and mu, nu and gamma before
// pi, tau and kappa (b, d, g at a word's start, mb, nd, ng inside it).
bool InGreekDigraph(UChar32 c) {
    switch (c) {
    case 0x03C5:
    case 0x03A5:
    case 0x03CD:
    case 0x038E:  // upsilon, with tonos
    case 0x03BC:
    case 0x039C:
    case 0x03BD:
    case 0x039D:
    case 0x03B3:
    case 0x0393:
    case 0x03C0:
    case 0x03A0:
    case 0x03C4:
    case 0x03A4:
    case 0x03BA:
    case 0x039A:
        return true;
    default:
        return false;
    }
}

// Hindi as its romanization (Hunterian, which BGN/PCGN follows) writes it
// where ICU's ISO 15919 without its accents would mislead: sh, not s, for
// the sibilants; ch and chh; ri for the vocalic r (Krishna); the anusvara
// as the nasal of what follows, spelled by the encoder.
constexpr Override kDevanagari[] = {
    {0x091A, "cha"}, {0x091B, "chha"}, {0x0936, "sha"}, {0x0937, "sha"}, {0x095A, "gha"},
    {0x090B, "ri"},  {0x0960, "ri"},   {0x0943, "ri"},  {0x0944, "ri"},  {0x0901, "n"},
    {0x0902, "n"},   {0x0950, "om"},   {0x0964, "."},   {0x0965, "."},
};

void SpellByNeighbours(UChar32 c, Spelling& s) {
    if (InGreekDigraph(c)) s.flags |= kFlagContext;
    // The Cyrillic ng is n before a g or a k (Mangilik), as Greek's gamma.
    if (c >= 0x0400 && c <= 0x052F && (s.ascii == "ng" || s.ascii == "Ng")) s.flags |= kFlagContext;
    if (c < 0x0900 || c > 0x097F) return;
    for (const Override& o : kDevanagari) {
        if (static_cast<UChar32>(o.cp) != c) continue;
        s.known = true;
        s.ascii = o.ascii;
    }
    if (c == 0x0902) s.flags |= kFlagContext;
}

// ---- end of Greek, Cyrillic ng and Devanagari ----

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

// ---- Listing: the table in words, for review ----

constexpr const char* kFlagNames[] = {"han",     "kana",    "fraction", "leading", "inherent",
                                      "takes-a", "capital", "context",  "pause"};

std::string FlagText(unsigned flags) {
    std::string text;
    for (unsigned bit = 0; bit < std::size(kFlagNames); ++bit) {
        if ((flags & (1u << bit)) == 0) continue;
        if (!text.empty()) text += ',';
        text += kFlagNames[bit];
    }
    return text;
}

// The name, or the character itself where the name is only its number
// (the Chinese characters, the Hangul syllables): shorter, and as telling.
std::string NameOf(UChar32 c) {
    UErrorCode status = U_ZERO_ERROR;
    char name[128];
    const int32_t length = u_charName(c, U_UNICODE_CHAR_NAME, name, sizeof name, &status);
    std::string text = U_SUCCESS(status) ? std::string(name, static_cast<std::size_t>(length)) : std::string();
    if (text.empty() || text.find("IDEOGRAPH-") != std::string::npos || text.rfind("HANGUL SYLLABLE ", 0) == 0) {
        text.clear();
        icu::UnicodeString(c).toUTF8String(text);
    }
    return text;
}

std::string Quoted(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

// One line for each assigned code point from U+0080 up, but for the private
// use areas and the surrogates, which spell as "?" by no rule of their own.
std::string Listing(const std::string& header, const std::vector<std::uint16_t>& entryOf,
                    const std::vector<std::pair<std::string, unsigned>>& spellings) {
    std::ostringstream os;
    os << header << "\n";
    char number[16];
    for (char32_t cp = 0x80; cp <= kLastCodePoint; ++cp) {
        const UChar32 c = static_cast<UChar32>(cp);
        const std::int8_t type = static_cast<std::int8_t>(u_charType(c));
        if (type == U_UNASSIGNED || type == U_PRIVATE_USE_CHAR || type == U_SURROGATE) continue;
        const auto& [ascii, flags] = spellings[entryOf[cp]];
        std::snprintf(number, sizeof number, "U+%04X", static_cast<unsigned>(cp));
        os << number << '\t' << NameOf(c) << "\t\"" << Quoted(ascii) << '"';
        if (flags != 0) os << '\t' << FlagText(flags);
        os << '\n';
    }
    return os.str();
}

bool WriteFile(const char* path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    if (!out) std::fprintf(stderr, "asciitable-generate: cannot write %s\n", path);
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: asciitable-generate OUTPUT.inc [LISTING.txt]\n");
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
        SpellByNeighbours(c, s);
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
        if (at > 0x7FFFF) {  // what 32 bits hold above the flags
            std::fprintf(stderr, "asciitable-generate: pool too large\n");
            return 1;
        }
        entries.push_back(static_cast<std::uint32_t>(at << 13 | flags << 4 | s.size()));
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
          "//   kAsciiPool[e >> 13 ...] for (e & 0xF) bytes, with the flags (e >> 4) & 0x1FF:\n"
          "//   1 a Mandarin syllable, 2 a kana, 4 a vulgar fraction, 8 a Thai vowel written\n"
          "//   before its consonant, 16 a consonant with an inherent a, 32 a sign that\n"
          "//   takes that a, 64 a capital spelled with several letters, 128 a letter\n"
          "//   spelled by its neighbours (Greek digraphs, Cyrillic ng, the Devanagari\n"
          "//   anusvara), 256 a Japanese comma or full stop.\n"
          "// text/AsciiTable.txt lists every code point with its spelling and flags.\n"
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

    if (!WriteFile(argv[1], os.str())) return 1;
    if (argc == 3) {
        const std::string header = "# Generated by tools/asciitable/generate.cpp from ICU " U_ICU_VERSION " (Unicode " +
                                   std::string(unicodeText) + ") and glibc " + gnu_get_libc_version() +
                                   ", beside AsciiTable.inc. Do not edit.\n"
                                   "# code point, name, spelling, flags";
        if (!WriteFile(argv[2], Listing(header, entryOf, spellings))) return 1;
    }
    std::fprintf(stderr,
                 "asciitable-generate: %zu spellings, %zu pool bytes, %zu blocks, %zu emptied by the transform, "
                 "%zu bytes written\n",
                 spellings.size(), pool.size(), blockIndex.size(), emptyFromTransform, os.str().size());
    return 0;
}
