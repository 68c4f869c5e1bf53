#include "text/CodePages.h"
#include "text/Idna.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Counts, then writes into a buffer of exactly that many bytes plus a guard:
// both passes must agree, write nothing past the count, stay within the
// bound and give only ASCII. The host sits in a block of exactly its size,
// so that the sanitizer sees a read past its end.
std::string Host(std::string_view utf8) {
    constexpr std::uint8_t kGuard = 0xA5;
    constexpr std::size_t kSlack = 16;
    const std::vector<std::uint8_t> bytes(utf8.begin(), utf8.end());
    const std::size_t count = codepages::HostToAscii(bytes.data(), bytes.size(), nullptr);
    EXPECT_LE(count, codepages::HostAsciiMaxCount(bytes.size()));
    std::vector<std::uint8_t> out(count + kSlack, kGuard);
    EXPECT_EQ(codepages::HostToAscii(bytes.data(), bytes.size(), out.data()), count);
    for (std::size_t k = count; k < out.size(); ++k) EXPECT_EQ(out[k], kGuard) << "written past the count at " << k;
    for (std::size_t k = 0; k < count; ++k) EXPECT_LT(out[k], 0x80) << "not ASCII at " << k;
    return std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(count));
}

// As the line lists hold text: lone surrogates in their own three bytes.
std::string Utf8(std::u16string_view chars) {
    std::string bytes(codepages::Utf8ByteCount(chars), '\0');
    codepages::EncodeUtf8(chars, reinterpret_cast<std::uint8_t*>(bytes.data()));
    return bytes;
}

std::string Escaped(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : bytes) {
        const auto b = static_cast<std::uint8_t>(c);
        if (b < 0x80) {
            out += c;
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        }
    }
    return out;
}

struct Case {
    const char* name;
    std::u16string host;
    std::string ascii;
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

class IdnaHostName : public testing::TestWithParam<Case> {};

TEST_P(IdnaHostName, GivesTheFixedBytes) { EXPECT_EQ(Host(Utf8(GetParam().host)), GetParam().ascii); }

std::string CaseName(const testing::TestParamInfo<Case>& info) { return info.param.name; }

// RFC 3492's samples, its mixed-case annotation dropped: ASCII letters in a
// label with other characters are lower-cased, which changes no delta.
INSTANTIATE_TEST_SUITE_P(
    Rfc3492Samples, IdnaHostName,
    testing::Values(
        Case{"arabic",
             u"\u0644\u064A\u0647\u0645\u0627\u0628\u062A\u0643\u0644\u0645\u0648\u0634\u0639\u0631\u0628"
             u"\u064A\u061F",
             "xn--egbpdaj6bu4bxfgehfvwxn"},
        Case{"chinese_simplified", u"\u4ED6\u4EEC\u4E3A\u4EC0\u4E48\u4E0D\u8BF4\u4E2D\u6587",
             "xn--ihqwcrb4cv8a8dqg056pqjye"},
        Case{"chinese_traditional", u"\u4ED6\u5011\u7232\u4EC0\u9EBD\u4E0D\u8AAA\u4E2D\u6587",
             "xn--ihqwctvzc91f659drss3x8bo0yb"},
        Case{"czech", u"Pro\u010Dprost\u011Bnemluv\u00ED\u010Desky", "xn--proprostnemluvesky-uyb24dma41a"},
        Case{"hebrew",
             u"\u05DC\u05DE\u05D4\u05D4\u05DD\u05E4\u05E9\u05D5\u05D8\u05DC\u05D0\u05DE\u05D3\u05D1\u05E8\u05D9"
             u"\u05DD\u05E2\u05D1\u05E8\u05D9\u05EA",
             "xn--4dbcagdahymbxekheh6e0a7fei0b"},
        Case{"hindi",
             u"\u092F\u0939\u0932\u094B\u0917\u0939\u093F\u0928\u094D\u0926\u0940\u0915\u094D\u092F\u094B\u0902"
             u"\u0928\u0939\u0940\u0902\u092C\u094B\u0932\u0938\u0915\u0924\u0947\u0939\u0948\u0902",
             "xn--i1baa7eci9glrd9b2ae1bj0hfcgg6iyaf8o0a1dig0cd"},
        Case{"japanese",
             u"\u306A\u305C\u307F\u3093\u306A\u65E5\u672C\u8A9E\u3092\u8A71\u3057\u3066\u304F\u308C\u306A\u3044"
             u"\u306E\u304B",
             "xn--n8jok5ay5dzabd5bym9f0cm5685rrjetr6pdxa"},
        Case{"korean",
             u"\uC138\uACC4\uC758\uBAA8\uB4E0\uC0AC\uB78C\uB4E4\uC774\uD55C\uAD6D\uC5B4\uB97C\uC774\uD574\uD55C"
             u"\uB2E4\uBA74\uC5BC\uB9C8\uB098\uC88B\uC744\uAE4C",
             "xn--989aomsvi5e83db1d2a355cv1e0vak1dwrv93d5xbh15a0dt30a5jpsd879ccm6fea98c"},
        Case{"russian",
             u"\u043F\u043E\u0447\u0435\u043C\u0443\u0436\u0435\u043E\u043D\u0438\u043D\u0435\u0433\u043E\u0432"
             u"\u043E\u0440\u044F\u0442\u043F\u043E\u0440\u0443\u0441\u0441\u043A\u0438",
             "xn--b1abfaaepdrnnbgefbadotcwatmq2g4l"},
        Case{"spanish", u"Porqu\u00E9nopuedensimplementehablarenEspa\u00F1ol",
             "xn--porqunopuedensimplementehablarenespaol-fmd56a"},
        Case{"vietnamese", u"T\u1EA1isaoh\u1ECDkh\u00F4ngth\u1EC3ch\u1EC9n\u00F3iti\u1EBFngVi\u1EC7t",
             "xn--tisaohkhngthchnitingvit-kjcr8268qyxafd2f1b9g"},
        Case{"kinpachi", u"3\u5E74B\u7D44\u91D1\u516B\u5148\u751F", "xn--3b-ww4c5e180e575a65lsy2b"},
        Case{"amuro", u"\u5B89\u5BA4\u5948\u7F8E\u6075-with-SUPER-MONKEYS",
             "xn---with-super-monkeys-pc58ag80a8qai00g7n9n"},
        Case{"hello", u"Hello-Another-Way-\u305D\u308C\u305E\u308C\u306E\u5834\u6240",
             "xn--hello-another-way--fc4qua05auwb3674vfr0b"},
        Case{"hitotsu",
             u"\u3072\u3068\u3064\u5C4B\u6839\u306E\u4E0B"
             u"2",
             "xn--2-u9tlzr9756bt3uc0v"},
        Case{"maji",
             u"Maji\u3067Koi\u3059\u308B"
             u"5\u79D2\u524D",
             "xn--majikoi5-783gue6qz075azm5e"},
        Case{"pafii",
             u"\u30D1\u30D5\u30A3\u30FC"
             u"de\u30EB\u30F3\u30D0",
             "xn--de-jg4avhby1noc0d"},
        Case{"sono", u"\u305D\u306E\u30B9\u30D4\u30FC\u30C9\u3067", "xn--d9juau41awczczp"}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(
    Hosts, IdnaHostName,
    testing::Values(Case{"russian", u"пример.рф", "xn--e1afmkfd.xn--p1ai"},
                    Case{"russian_upper_case", u"ПРИМЕР.Рф", "xn--e1afmkfd.xn--p1ai"},
                    Case{"german", u"bücher.de", "xn--bcher-kva.de"},
                    Case{"german_capital", u"München", "xn--mnchen-3ya"},
                    Case{"japanese", u"例え.テスト", "xn--r8jz45g.xn--zckzah"}, Case{"korean", u"내가", "xn--o39a52g"},
                    // ASCII labels keep their case; only the label with other letters is
                    // lower-cased, its ASCII letters with it.
                    Case{"mixed_labels", u"WWW.Bücher.DE", "WWW.xn--bcher-kva.DE"},
                    Case{"mixed_many", u"live.Радио-1.example.рф", "live.xn---1-6kcqu0bk.example.xn--p1ai"},
                    Case{"ascii_unchanged", u"Radio_1.Example.COM", "Radio_1.Example.COM"},
                    Case{"ascii_with_empty_labels", u".a..b.", ".a..b."}, Case{"empty", u"", ""},
                    Case{"ideographic_full_stop", u"例え。テスト", "xn--r8jz45g.xn--zckzah"},
                    Case{"fullwidth_full_stop", u"пример．рф", "xn--e1afmkfd.xn--p1ai"},
                    Case{"halfwidth_ideographic_full_stop", u"пример｡рф", "xn--e1afmkfd.xn--p1ai"},
                    Case{"full_stop_between_ascii", u"Example．COM", "Example.COM"},
                    Case{"full_stops_only", u"。．｡", "..."},
                    // Lower-cased to ASCII only: an ASCII label, not an "xn--" one.
                    Case{"dotted_capital_i", u"İSTANBUL.tr", "istanbul.tr"}, Case{"kelvin_sign", u"\u212A", "k"},
                    Case{"lone_surrogate",
                         u"bü\xD800"
                         u"cher.de",
                         "b%C3%BC%ED%A0%80cher.de"},
                    Case{"lone_low_surrogate_alone", u"a.\xDC00.b", "a.%ED%B0%80.b"},
                    // A pair is one code point.
                    Case{"surrogate_pair", u"\U0001F600.com", "xn--e28h.com"}),
    CaseName);

// Spots across the lowercase table: each end of a range, the letters the
// alternating ranges leave alone, mappings into other blocks and past it.
INSTANTIATE_TEST_SUITE_P(
    LowerCase, IdnaHostName,
    testing::Values(Case{"micro_sign_before_all", u"\u00B5", "xn--sba"}, Case{"grave", u"\u00C0", "xn--0ca"},
                    Case{"thorn", u"\u00DE", "xn--vda"}, Case{"times_kept", u"\u00D7", "xn--rca"},
                    Case{"sharp_s_kept", u"\u00DF", "xn--zca"}, Case{"macron", u"\u0100", "xn--yda"},
                    Case{"a_macron_kept", u"\u0101", "xn--yda"}, Case{"ogonek", u"\u012E", "xn--9ea"},
                    Case{"Y_diaeresis", u"\u0178", "xn--wda"}, Case{"alpha", u"\u0391", "xn--mxa"},
                    Case{"sigma", u"\u03A3", "xn--4xa"}, Case{"Ie_grave", u"\u0400", "xn--51a"},
                    Case{"cyrillic_A", u"\u0410", "xn--80a"}, Case{"ya", u"\u042F", "xn--41a"},
                    Case{"armenian_ayb", u"\u0531", "xn--y9a"}, Case{"georgian_an", u"\u10A0", "xn--rkj"},
                    Case{"cherokee_a", u"\u13A0", "xn--kz9a"}, Case{"capital_sharp_s", u"\u1E9E", "xn--zca"},
                    Case{"ohm", u"\u2126", "xn--bya"}, Case{"with_stroke_to_three_bytes", u"\u023A", "xn--cgj"},
                    Case{"fullwidth_A", u"\uFF21", "xn--mi7c"}, Case{"deseret", u"\U00010400", "xn--hj8c"},
                    Case{"adlam_first", u"\U0001E900", "xn--9d6h"}, Case{"adlam_last", u"\U0001E921", "xn--7e6h"},
                    Case{"adlam_small_kept", u"\U0001E922", "xn--9d6h"},
                    Case{"last_code_point", u"\U0010FFFF", "xn--dn32g"}),
    CaseName);

TEST(IdnaHostToAscii, KeepsEveryAsciiByte) {
    std::string all;
    for (int c = 0; c < 0x80; ++c) all += static_cast<char>(c);
    EXPECT_EQ(Host(all), all);
}

// Every kind of byte that is not well-formed UTF-8, at every place of a
// label: that label is escaped, the labels beside it are not touched.
TEST(IdnaHostToAscii, EscapesALabelWithABadSequenceAnywhere) {
    const std::vector<std::string> bad = {
        "\xFF",
        "\x80",  // never a lead byte; a continuation alone
        "\xC3",
        "\xE6\x97",  // cut short
        "\xC0\xAF",
        "\xE0\x80\xAF",  // overlong '/'
        "\xED\xA0\x80",
        "\xED\xBF\xBF",      // surrogates
        "\xF4\x90\x80\x80",  // past U+10FFFF
    };
    const std::string label =
        "b\xC3\xBC"
        "cher";
    for (const std::string& b : bad) {
        for (std::size_t at = 0; at <= label.size(); ++at) {
            const std::string broken = label.substr(0, at) + b + label.substr(at);
            EXPECT_EQ(Host("www." + broken + ".de"), "www." + Escaped(broken) + ".de") << Escaped(b) << " at " << at;
        }
    }
    // A bad byte in an otherwise ASCII label.
    EXPECT_EQ(Host("ma\xF1"
                   "ana.es"),
              "ma%F1ana.es");
    // A lead byte cut short by a full stop still ends its label there; a
    // full stop cut short by the end is no full stop.
    EXPECT_EQ(Host("b\xC3\xE3\x80\x82"
                   "de"),
              "b%C3.de");
    EXPECT_EQ(Host("de\xE3\x80"), "de%E3%80");
    EXPECT_EQ(Host("de\xEF"), "de%EF");
}

TEST(IdnaHostToAscii, LongestLabelThatIsWrittenAsPunycode) {
    const std::size_t limit = codepages::kMaxLabelCodePoints;
    ASSERT_EQ(limit, 255u);
    const std::string a(limit - 1, 'a');
    EXPECT_EQ(Host("\xC3\xBC" + a), "xn--" + a + "-p2z");
    EXPECT_EQ(Host("\xC3\xBC" + a + "a.de"), Escaped("\xC3\xBC" + a + "a") + ".de");
    // The limit is for labels with other characters; ASCII ones have none.
    const std::string longAscii(1000, 'A');
    EXPECT_EQ(Host(longAscii + ".de"), longAscii + ".de");
    std::string umlauts;
    for (std::size_t k = 0; k < limit; ++k) umlauts += "\xC3\x9C";
    EXPECT_EQ(Host(umlauts).substr(0, 8), "xn--tdaa");
    EXPECT_EQ(Host(umlauts + "\xC3\x9C"), Escaped(umlauts + "\xC3\x9C"));
}

// The inputs that give the most bytes a byte: short labels whose numbers
// are large, numbers for code points far above what comes before them, and
// bytes that are all escaped.
TEST(IdnaHostAsciiMaxCount, HoldsForTheLongestResults) {
    auto repeat = [](const std::string& piece, std::size_t times) {
        std::string s;
        for (std::size_t k = 0; k < times; ++k) s += piece;
        return s;
    };
    std::string descending;
    for (std::uint32_t cp = 0x10FFFF; descending.size() < 4 * codepages::kMaxLabelCodePoints; cp -= 0xFFF)
        descending += Utf8(std::u16string{static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)),
                                          static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF))});
    const std::vector<std::string> worst = {
        "\xC3\xBC",
        "\xC8\xBA",  // one letter; Ⱥ lower-cases to three bytes
        repeat("\xC8\xBA.", 100),
        repeat("\xDF\xBF.", 100),  // many such labels
        std::string(codepages::kMaxLabelCodePoints - 1, 'a') + "\xF4\x8F\xBF\xBF",
        descending,
        repeat("\xFF", 300),
        repeat("\xFF.", 300),
    };
    for (const std::string& host : worst) {
        const std::string ascii = Host(host);
        EXPECT_LE(ascii.size(), codepages::HostAsciiMaxCount(host.size())) << Escaped(host);
    }
}

// Random hosts from pieces that mix every path: the two passes agree, the
// bound holds, nothing but ASCII comes out, and nothing that would end a
// host in an address.
TEST(IdnaHostToAscii, RandomHostsAgreeWithTheirCountAndBound) {
    const std::vector<std::string> pieces = {
        "a",
        "Z",
        "7",
        "-",
        "_",
        ".",
        ".",
        "\xE3\x80\x82",
        "\xEF\xBC\x8E",
        "\xEF\xBD\xA1",
        "\xC3\xBC",
        "\xC3\x9C",
        "\xD0\x9F",
        "\xD1\x80",
        "\xC4\xB0",
        "\xE2\x84\xAA",
        "\xC8\xBA",
        "\xE4\xBE\x8B",
        "\xEA\xB0\x80",
        "\xF0\x9F\x98\x80",
        "\xF0\x90\x90\x80",
        "\xF4\x8F\xBF\xBF",
        "\xED\xA0\x80",
        "\xFF",
        "\x80",
        "\xC3",
        "\xE3\x80",
        "\xEF\xBC",
    };
    std::mt19937 random(20240601);
    std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
    std::uniform_int_distribution<std::size_t> length(0, 300);
    std::uniform_int_distribution<int> anyByte(0, 255);
    for (int round = 0; round < 3000; ++round) {
        std::string host;
        const std::size_t n = length(random);
        for (std::size_t k = 0; k < n; ++k) {
            if (round % 4 == 0 && k % 7 == 0) {
                const char b = static_cast<char>(anyByte(random));
                if (b != ' ' && b != '/' && b != '?' && b != '#') host += b;
            } else {
                host += pieces[piece(random)];
            }
        }
        const std::string ascii = Host(host);
        ASSERT_EQ(ascii.find_first_of(" /?#"), std::string::npos) << Escaped(host);
        if (testing::Test::HasFailure()) {
            ADD_FAILURE() << "host " << Escaped(host);
            return;
        }
    }
}

}  // namespace
