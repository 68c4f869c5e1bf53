#include "text/CodePages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Counts, then encodes the text's UTF-8 (as the line lists hold it) into a
// buffer of exactly that many bytes, the scratch the writer may use and a
// guard, and checks that it wrote the count and nothing beyond its room.
std::string AsciiOfUtf8(const std::vector<std::uint8_t>& utf8) {
    constexpr std::uint8_t kGuard = 0xA5;
    constexpr std::size_t kSlack = 16;
    const std::size_t count = codepages::AsciiByteCountFromUtf8(utf8.data(), utf8.size());
    EXPECT_LE(count, codepages::AsciiMaxByteCount(utf8.size()));
    const std::size_t room = count + codepages::kAsciiScratch;
    std::vector<std::uint8_t> out(room + kSlack, kGuard);
    const std::size_t written = codepages::EncodeAsciiFromUtf8(utf8.data(), utf8.size(), out.data());
    EXPECT_EQ(written, count);
    for (std::size_t k = room; k < out.size(); ++k) EXPECT_EQ(out[k], kGuard) << "written past the room at " << k;
    return std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(written));
}

std::string Ascii(std::u16string_view chars) {
    std::vector<std::uint8_t> utf8(codepages::Utf8ByteCount(chars));
    codepages::EncodeUtf8(chars, utf8.data());
    const std::string ascii = AsciiOfUtf8(utf8);
    EXPECT_LE(ascii.size(), codepages::AsciiMaxByteCount(chars.size())) << "more than the bound for the units";
    return ascii;
}

std::u16string CodePoint(std::uint32_t cp) {
    if (cp < 0x10000) return std::u16string(1, static_cast<char16_t>(cp));
    return {static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)),
            static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF))};
}

struct Case {
    const char* name;
    std::u16string input;
    std::string ascii;
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

class Spelling : public testing::TestWithParam<Case> {};

TEST_P(Spelling, GivesTheFixedBytes) { EXPECT_EQ(Ascii(GetParam().input), GetParam().ascii); }

INSTANTIATE_TEST_SUITE_P(
    Examples, Spelling,
    testing::Values(Case{"e_acute", u"é", "e"}, Case{"e_combining_acute", u"e\u0301", "e"}, Case{"n_tilde", u"ñ", "n"},
                    Case{"sharp_s", u"ß", "ss"}, Case{"AE", u"Æ", "AE"}, Case{"OE", u"Œ", "OE"},
                    Case{"O_stroke", u"Ø", "O"}, Case{"o_stroke", u"ø", "o"}, Case{"L_stroke", u"Ł", "L"},
                    Case{"L_middle_dot", u"Ŀŀ", "Ll"}, Case{"double_quotes", u"“x”", "\"x\""},
                    Case{"single_quotes", u"‘x’", "'x'"}, Case{"en_dash", u"–", "-"}, Case{"em_dash", u"—", "-"},
                    Case{"ellipsis", u"…", "..."}, Case{"trade_mark", u"™", "TM"}, Case{"fi_ligature", u"ﬁ", "fi"},
                    Case{"fullwidth_A", u"Ａ", "A"}, Case{"superscript_two", u"²", "2"},
                    Case{"no_break_space", u"a\u00A0b", "a b"}, Case{"emoji", u"😀", "?"},
                    Case{"math_bold_A", u"\U0001D400", "A"},
                    Case{"format_characters", u"\uFEFFa\u200Bb\u200Cc\u200Dd\u2060", "abcd"},
                    // Line and page breaks would split a playlist line.
                    Case{"line_breaks", u"a\u0085b\u2028c\u2029d", "a?b?c?d"},
                    Case{"mixed_line", u"C:\\Música\\Björk – Jóga.mp3", "C:\\Musica\\Bjork - Joga.mp3"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A real-looking title in each script: romanised, then ASCII.
INSTANTIATE_TEST_SUITE_P(
    Scripts, Spelling,
    testing::Values(Case{"russian", u"Россия 1", "Rossiya 1"}, Case{"russian_capitals", u"ЖК Щука", "ZHK Shchuka"},
                    Case{"russian_signs", u"Первый канал, объявление", "Pervyy kanal, obyavlenie"},
                    Case{"ukrainian", u"Україна 24", "Ukraina 24"},
                    Case{"greek", u"Ελληνική Ραδιοφωνία", "Elliniki Radhiofonia"},
                    Case{"armenian", u"Հայաստան", "Hayastan"}, Case{"georgian", u"საქართველო", "sakartvelo"},
                    Case{"hebrew", u"כאן 11", "k'n 11"}, Case{"arabic", u"الجزيرة", "aljzyrt"},
                    Case{"hindi", u"नमस्ते हिन्दी", "namaste hindi"}, Case{"tamil", u"தமிழ்", "tamil"},
                    Case{"bengali", u"বাংলা", "bamla"}, Case{"malayalam", u"മലയാളം", "malayalam"},
                    Case{"thai", u"เพลงไทย", "phelngthiy"},
                    Case{"chinese", u"中国中央电视台", "Zhongguo Zhongyang Dianshitai"},
                    Case{"chinese_after_latin", u"CCTV-1 综合", "CCTV-1 Zonghe"},
                    Case{"chinese_u_diaeresis", u"绿色", "Lyuse"}, Case{"katakana", u"フジテレビ", "fujiterebi"},
                    Case{"hiragana", u"しゃしん", "shashin"}, Case{"kanji_in_japanese", u"NHK総合", "NHK Zong He"},
                    Case{"hangul", u"한국", "hanguk"}, Case{"hangul_title", u"KBS 뉴스", "KBS nyuseu"},
                    // A quotation mark would end an attribute: the hard sign is dropped.
                    Case{"hard_sign", u"\"Объект\"", "\"Obekt\""}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The rules that look at a neighbour.
INSTANTIATE_TEST_SUITE_P(
    Context, Spelling,
    testing::Values(
        // One space between a word or syllable and a letter, digit or
        // syllable, none where one is or at either end.
        Case{"han_after_digit", u"CCTV1综合", "CCTV1 Zonghe"},
        Case{"han_after_hyphen", u"CCTV-1-高清", "CCTV-1-Gaoqing"}, Case{"han_before_letters", u"综合HD", "Zonghe HD"},
        Case{"han_space_kept_single", u"高清 HD", "Gaoqing HD"}, Case{"han_in_brackets", u"(高清)", "(Gaoqing)"},
        Case{"han_full_stop", u"中国。", "Zhongguo."}, Case{"han_before_latin_letter", u"高清é", "Gaoqing e"},
        Case{"han_before_kana", u"東フジ", "Higashi fuji"}, Case{"han_lines", u"中\r\n国", "Zhong\r\nGuo"},
        Case{"small_tsu", u"きって", "kitte"}, Case{"small_tsu_before_ch", u"マッチ", "matchi"},
        Case{"small_tsu_alone", u"ッ", ""}, Case{"small_tsu_then_ascii", u"あっ!", "a!"},
        Case{"small_ya", u"きゃ", "kya"}, Case{"small_yo_after_chi", u"ちょっと", "chotto"},
        Case{"small_ya_after_ji", u"ジャ", "ja"}, Case{"small_ya_alone", u"ゃ", "ya"},
        Case{"small_vowel_after_fu", u"ファイル", "fairu"}, Case{"small_vowel_after_u", u"ウィ", "wi"},
        Case{"small_vowel_after_shi", u"シェ", "she"}, Case{"small_vowel_after_te", u"ティー", "tii"},
        Case{"long_vowel", u"ラーメン", "raamen"}, Case{"long_vowel_alone", u"ー", "-"},
        Case{"long_vowel_after_ascii", u"aー", "a-"},
        // A vowel sign or a virama takes the consonant's inherent a, past a nukta too.
        Case{"vowel_sign", u"कि", "ki"}, Case{"virama", u"क्", "k"}, Case{"nukta_then_sign", u"ज़ी", "zi"},
        Case{"anusvara_keeps_a", u"कं", "kan"},
        // A Thai vowel written before its consonant is read after it.
        Case{"thai_leading_vowel", u"เพ", "phe"}, Case{"thai_leading_vowel_alone", u"เ!", "e!"},
        Case{"fraction_after_digit", u"1½", "1 1/2"}, Case{"fraction_after_space", u"1 ½", "1 1/2"},
        Case{"fraction_after_letter", u"a½", "a1/2"}, Case{"fraction_after_fraction", u"¼¾", "1/4 3/4"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Chinese read by the word: the longest word at each character, written as
// pinyin writes a word; a character outside every word alone.
INSTANTIATE_TEST_SUITE_P(
    Words, Spelling,
    testing::Values(Case{"channels", u"重庆卫视, 长沙新闻, 厦门卫视, 成都",
                         "Chongqing Weishi, Changsha Xinwen, Xiamen Weishi, Chengdu"},
                    Case{"words_readings", u"音乐频道, 中国银行, 长城, 睡觉",
                         "Yinyue Pindao, Zhongguo Yinhang, Changcheng, Shuijiao"},
                    // The longer word wins over the shorter one it begins with.
                    Case{"longest_match", u"天安门 天安", "Tian'anmen Tian'an"},
                    Case{"longest_city", u"重庆市", "Chongqingshi"}, Case{"apostrophe", u"西安", "Xi'an"},
                    // Alone, a character takes its most frequent reading (长 zhang,
                    // 行 xing), not the one a word gives it.
                    Case{"outside_words", u"长 行", "Zhang Xing"}, Case{"syllables_outside_words", u"的的", "De De"},
                    Case{"word_then_character", u"重庆的", "Chongqing De"},
                    Case{"word_by_latin_and_digits", u"CCTV1重庆卫视HD 2", "CCTV1 Chongqing Weishi HD 2"},
                    Case{"word_by_digit_after", u"长沙2台", "Changsha 2 Tai"},
                    Case{"word_cut_by_the_end", u"重", "Zhong"}, Case{"word_in_brackets", u"(长城)", "(Changcheng)"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Japanese read in Japanese where the line says so: kana in it, or the
// attributes of its #EXTINF line; the kana of a reading go by Hepburn as
// kana do (a long vowel as its kana: Toukyou).
INSTANTIATE_TEST_SUITE_P(
    Japanese, Spelling,
    testing::Values(
        Case{"katakana_then_kanji", u"テレビ東京", "terebi Toukyou"},
        Case{"kanji_then_katakana", u"日本テレビ", "Nihon terebi"},
        // Okurigana with the word (神隠し), the longest word (千尋, not 千).
        Case{"title", u"千と千尋の神隠し", "Sen to Chihiro no Kamikakushi"},
        Case{"repeat_mark_in_a_word", u"佐々木さん", "Sasaki san"},
        Case{"repeat_mark_alone", u"東々です", "Higashi Higashi desu"}, Case{"kanji_alone", u"東です", "Higashi desu"},
        Case{"word_by_latin_and_digits", u"NHK総合1です", "NHK Sougou 1desu"},
        // A line of kanji alone is Chinese, unless its attributes say otherwise.
        Case{"kanji_alone_line", u"北京", "Beijing"},
        Case{"extinf_country", u"#EXTINF:-1 tvg-country=\"JP\",東京", "#EXTINF:-1 tvg-country=\"JP\",Toukyou"},
        Case{"extinf_language", u"#EXTINF:-1 tvg-language=\"Japanese\",東京",
             "#EXTINF:-1 tvg-language=\"Japanese\",Toukyou"},
        Case{"extinf_id", u"#EXTINF:-1 tvg-id=\"NTV.jp\",日本", "#EXTINF:-1 tvg-id=\"NTV.jp\",Nihon"},
        Case{"extinf_group", u"#EXTINF:-1 group-title=\"Japan\",日本", "#EXTINF:-1 group-title=\"Japan\",Nihon"},
        Case{"extinf_chinese", u"#EXTINF:-1 tvg-country=\"CN\",日本", "#EXTINF:-1 tvg-country=\"CN\",Riben"},
        // Only the attributes tell, not a title that names Japan.
        Case{"extinf_title_only", u"#EXTINF:-1,Japan 日本", "#EXTINF:-1,Japan Riben"},
        // Each line by its own: kana in one says nothing of the next.
        Case{"kana_line_then_kanji_line", u"テレビ東京\r\n北京", "terebi Toukyou\r\nBeijing"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Every letter of the Cyrillic alphabets in use, by the BGN/PCGN table of
// its language.
INSTANTIATE_TEST_SUITE_P(
    Cyrillic, Spelling,
    testing::Values(Case{"e_russian", u"Эхо Москвы, Эфир", "Ekho Moskvy, Efir"},
                    Case{"ukrainian_letters", u"Їжак Євпаторія Ґанок Ірпінь", "Izhak Ievpatoriya Ganok Irpin'"},
                    Case{"belarusian_short_u", u"Ўладзімір Беларусь", "Wladzimir Belarus'"},
                    Case{"mongolian", u"Өглөө Үндэсний", "Ogloo Undesniy"},
                    Case{"kazakh", u"Мәңгілік Қазақстан Ұлы Ғалым", "Mangilik Qazaqstan Uly Ghalym"},
                    Case{"ng_before_g_or_k_only", u"ңг ңк ңа Ң", "ng nk nga Ng"}, Case{"shha", u"Һава", "Hava"},
                    Case{"tatar_and_tajik", u"Җир Ҷаҳон", "Jir Jahon"}, Case{"bashkir", u"Ҡаҙаҡ Ҫәй", "Qadhaq Thay"},
                    Case{"palochka", u"кӀант", "k'ant"},
                    Case{"serbian_and_macedonian", u"Јован Љубав Ѓорѓи", "Jovan Ljubav Gorgi"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A capital spelled with several letters is all capitals among capitals.
INSTANTIATE_TEST_SUITE_P(
    Capitals, Spelling,
    testing::Values(Case{"word", u"ЖИВИ!", "ZHIVI!"}, Case{"shcha", u"ЩИТ", "SHCHIT"},
                    Case{"greek_word", u"ΘΕΣΣΑΛΟΝΙΚΗ", "THESSALONIKI"}, Case{"title", u"Жанна", "Zhanna"},
                    Case{"last_letter", u"МЯЧ", "MYACH"}, Case{"two_of_them", u"ЖЖ Жж", "ZHZH Zhzh"},
                    Case{"one_letter_word", u"Я и Ж", "Ya i Zh"}, Case{"digit_after", u"Ч1 1Ч", "Ch1 1Ch"},
                    Case{"digit_inside", u"ЧП1Ч", "CHP1Ch"}, Case{"punctuation_after", u"ЩИТ. Щ.", "SHCHIT. Shch."},
                    Case{"latin_neighbour", u"ЖKX Жx", "ZHKX Zhx"}, Case{"after_sign", u"ОБЪЯВЛЕНИЕ", "OBYAVLENIE"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// BGN/PCGN's Greek digraphs, with the accents precomposed and decomposed.
INSTANTIATE_TEST_SUITE_P(
    Greek, Spelling,
    testing::Values(Case{"ou", u"Βουλή", "Vouli"}, Case{"eu_voiced", u"Ευρώπη", "Evropi"},
                    Case{"au_voiced", u"Αυγή", "Avgi"}, Case{"eu_voiceless", u"Ευτυχία", "Eftikhia"},
                    Case{"au_at_the_end", u"αυ ευ", "af ef"}, Case{"eta_upsilon_vowel", u"ηυα", "iva"},
                    Case{"accent_on_upsilon", u"αύρα ούτε", "avra oute"},
                    Case{"accent_on_the_vowel_parts_them", u"άυλος", "ailos"},
                    Case{"diaeresis_parts_them", u"προϋπόθεση", "proipothesi"},
                    Case{"decomposed_accent_on_upsilon", u"Ευρω\u0301πη αυ\u0301ρα ου\u0301", "Evropi avra ou"},
                    Case{"decomposed_accent_on_the_vowel", u"α\u0301υλος", "ailos"},
                    Case{"decomposed_diaeresis", u"πρου\u0308πόθεση", "proipothesi"},
                    Case{"capitals", u"ΟΥΡΑΝΟΣ ΑΥΓΗ ΕΥΤΥΧΙΑ", "OURANOS AVGI EFTIKHIA"},
                    Case{"across_a_word_edge", u"το υ και υ", "to i kai i"},
                    Case{"mp_nt_at_the_start", u"Μπάλα ντομάτα", "Bala domata"},
                    Case{"mp_nt_inside", u"λάμπα πέντε", "lamba pende"},
                    Case{"mp_capitals", u"ΜΠΑΛΑ ΛΑΜΠΑ", "BALA LAMBA"},
                    Case{"gk_gg", u"γκολ Αγγελική άγκυρα", "gol Angeliki angira"}, Case{"m_alone", u"μ π", "m p"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Hindi: the nukta, the anusvara by what follows, no a at a word's end.
INSTANTIATE_TEST_SUITE_P(
    Devanagari, Spelling,
    testing::Values(Case{"news", u"ज़ी न्यूज़", "zi nyuz"}, Case{"hindi", u"हिंदी", "hindi"},
                    Case{"bharat", u"भारत", "bharat"}, Case{"aaj_tak", u"आज तक", "aj tak"},
                    Case{"nukta_precomposed", u"\u095Bी \u095Eिल्म", "zi film"},
                    Case{"nukta_decomposed", u"ज\u093Cी फ\u093Cिल्म", "zi film"},
                    Case{"nukta_at_the_end", u"रा\u095B राज\u093C", "raz raz"},
                    Case{"anusvara_before_labial", u"चंपा", "champa"}, Case{"anusvara_before_velar", u"गंगा", "ganga"},
                    Case{"anusvara_before_h", u"सिंह", "singh"}, Case{"anusvara_at_the_end", u"हैं", "hain"},
                    Case{"one_letter_word", u"न व", "na va"}, Case{"cluster_keeps_a", u"मित्र कृष्ण", "mitra krishna"},
                    Case{"cluster_drops_a", u"दोस्त", "dost"},
                    Case{"before_punctuation", u"भारत। भारत, भारत1", "bharat. bharat, bharat1"},
                    Case{"sh_and_ch", u"शाह चाय", "shah chay"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Symbols ICU leaves alone take glibc's spelling, or one of ours.
INSTANTIATE_TEST_SUITE_P(Symbols, Spelling,
                         testing::Values(Case{"middle_dot", u"A·B", "A.B"}, Case{"degree", u"90°", "90deg"},
                                         Case{"micro", u"µs", "us"}, Case{"pound", u"£5", "GBP5"},
                                         Case{"yen", u"¥", "JPY"}, Case{"euro", u"€", "EUR"},
                                         Case{"schwa", u"Əli ə", "Eli e"}, Case{"times", u"1920×1080", "1920x1080"},
                                         Case{"rouble", u"₽", "RUB"}),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Japanese punctuation and forms; kana with their voicing marks apart, as
// some systems write file names, and in half-width.
INSTANTIATE_TEST_SUITE_P(
    JapaneseForms, Spelling,
    testing::Values(
        Case{"title", u"クロノ・トリガー 〜Orchestra Version〜", "kurono torigaa ~Orchestra Version~"},
        Case{"lenticular_brackets", u"【公式】", "[Gongshi]"},
        Case{"forms", u"【公式】 「ひかり」、２５℃ ￥５００", "[Koushiki] 'hikari', 25degC JPY500"},
        Case{"celsius", u"25℃", "25degC"}, Case{"fahrenheit", u"77℉", "77degF"},
        Case{"fullwidth_yen", u"￥500", "JPY500"}, Case{"yen", u"¥500", "JPY500"},
        Case{"decomposed_voiced", u"テレヒ\u3099", "terebi"}, Case{"decomposed_semi_voiced", u"ハ\u309Aン", "pan"},
        Case{"halfwidth", u"ﾃﾚﾋﾞ ﾆｭｰｽ", "terebi nyuusu"}, Case{"halfwidth_semi_voiced", u"ﾊﾟﾝ", "pan"},
        Case{"middle_dot_between_latin", u"Rock・Pop", "Rock Pop"},
        Case{"halfwidth_middle_dot", u"ﾛｯｸ･ﾎﾟｯﾌﾟ", "rokku poppu"},
        Case{"wave_dash_around_latin", u"〜Live〜", "~Live~"}, Case{"fullwidth_tilde", u"１～３", "1~3"},
        Case{"corner_brackets", u"「ひかり」『のぞみ』", "'hikari''nozomi'"},
        Case{"halfwidth_corner_brackets", u"｢ｱ｣", "'a'"}, Case{"angle_brackets", u"〈ア〉《東》", "<a><<Higashi>>"},
        Case{"other_brackets", u"〔ア〕〖イ〗［ウ］", "[a][i][u]"}, Case{"ideographic_space", u"ア\u3000イ", "a i"},
        Case{"fullwidth_ascii", u"！ＡＺａｚ＃", "!AZaz#"}, Case{"fullwidth_digits_by_ascii", u"CD1２3４", "CD1234"},
        Case{"long_vowel_alone", u"ー", "-"}, Case{"halfwidth_long_vowel_alone", u"ｰ", "-"},
        // A comma or full stop is set apart from the word or bracket after
        // it, and from nothing else.
        Case{"comma_before_kana", u"はい、そう", "hai, sou"}, Case{"comma_before_latin", u"ア、B", "a, B"},
        Case{"comma_before_digit", u"1、2", "1, 2"}, Case{"comma_before_han", u"東、西", "Dong, Xi"},
        Case{"full_stop_before_quote", u"ア。「イ」", "a. 'i'"},
        Case{"full_stop_before_bracket", u"ア。【イ】", "a. [i]"},
        Case{"full_stop_before_small_tsu", u"ア。ッテ", "a. tte"},
        Case{"full_stop_before_closing", u"「ア。」", "'a.'"}, Case{"full_stop_before_space", u"ア。 イ", "a. i"},
        Case{"full_stop_at_the_end", u"モーニング娘。", "mooningu Musume."},
        Case{"halfwidth_full_stop", u"ｱ｡ｲ", "a. i"}, Case{"full_stop_before_line_break", u"ア。\r\nイ", "a.\r\ni"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The voicing marks: joined to a kana that takes them, dropped with one that
// takes none, and on their own elsewhere.
INSTANTIATE_TEST_SUITE_P(
    VoicingMarks, Spelling,
    testing::Values(
        Case{"spacing_voiced", u"テ\u309Bレ", "dere"}, Case{"spacing_semi_voiced", u"ホ\u309C", "po"},
        Case{"hiragana", u"か\u3099は\u309A", "gapa"}, Case{"u_voiced", u"ウ\u3099ァ", "va"},
        Case{"wa_voiced", u"ワ\u3099わ\u3099", "vava"}, Case{"before_small_ya", u"ヒ\u3099ャ", "bya"},
        Case{"after_small_tsu", u"ッテ\u3099", "dde"}, Case{"halfwidth_small_tsu_before_consonant", u"ｷｯﾄ", "kitto"},
        Case{"halfwidth_small_tsu_before_voiced", u"ﾍｯﾄﾞ", "heddo"}, Case{"before_long_vowel", u"ヒ\u3099ー", "bii"},
        Case{"at_the_line_start", u"\u3099ア", "a"}, Case{"spacing_at_the_line_start", u"\u309Bア", "a"},
        Case{"halfwidth_at_the_line_start", u"ﾞｱ", "a"}, Case{"after_latin", u"e\u3099f\u309Bg\uFF9F", "efg"},
        Case{"after_han", u"東\u3099", "Higashi"}, Case{"after_kana_without_voiced", u"ア\u3099ーン\u309A", "aan"},
        Case{"semi_voiced_after_k_row", u"カ\u309A", "ka"}, Case{"after_small_kana", u"ャ\u3099", "ya"},
        Case{"two_marks", u"カ\u3099\u3099", "ga"}, Case{"mark_then_ascii", u"カ\u3099x", "gax"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// An address keeps naming the same resource: the host in its IDNA form, the
// rest percent-encoded; the text around it is text.
INSTANTIATE_TEST_SUITE_P(
    Addresses, Spelling,
    testing::Values(
        Case{"path", u"http://hls-live.example.kr/live/내가playlist.m3u8",
             "http://hls-live.example.kr/live/%EB%82%B4%EA%B0%80playlist.m3u8"},
        Case{"host", u"http://пример.рф/", "http://xn--e1afmkfd.xn--p1ai/"},
        Case{"host_alone", u"https://пример.рф", "https://xn--e1afmkfd.xn--p1ai"},
        Case{"host_label_after_ascii", u"http://abcдом.com/x", "http://xn--abc-pdd4bl.com/x"},
        Case{"host_after_ascii_labels", u"http://www.пример.рф", "http://www.xn--e1afmkfd.xn--p1ai"},
        Case{"user_and_port", u"rtmp://юз@пример.рф:1935/live", "rtmp://%D1%8E%D0%B7@xn--e1afmkfd.xn--p1ai:1935/live"},
        Case{"query", u"https://a.tv/s?q=Ж&x=1", "https://a.tv/s?q=%D0%96&x=1"},
        Case{"fragment", u"https://a.tv/#Глава", "https://a.tv/#%D0%93%D0%BB%D0%B0%D0%B2%D0%B0"},
        Case{"in_attribute", u"#EXTINF:-1 tvg-logo=\"https://a.tv/Россия.png\",Россия 1",
             "#EXTINF:-1 tvg-logo=\"https://a.tv/%D0%A0%D0%BE%D1%81%D1%81%D0%B8%D1%8F.png\",Rossiya 1"},
        Case{"at_the_line_end_then_text", u"see udp://a.tv/Ж Ж\r\nЖ", "see udp://a.tv/%D0%96 Zh\r\nZh"},
        Case{"tab_ends_it", u"mms://a/Ж\tЖ", "mms://a/%D0%96\tZh"},
        Case{"scheme_inside_the_path", u"http://a/?u=ftp://b/Ж", "http://a/?u=ftp://b/%D0%96"},
        Case{"after_han", u"电视http://a.com/Ж", "Dianshi http://a.com/%D0%96"},
        Case{"lone_surrogate", u"http://a/\xD800x", "http://a/%EF%BF%BDx"},
        // Runs that only look like an address are text.
        Case{"digit_before_scheme", u"1http://Жук", "1http://Zhuk"}, Case{"one_slash", u"http:/Жук", "http:/Zhuk"},
        Case{"no_scheme", u"://Жук", "://Zhuk"}, Case{"cyrillic_scheme", u"жук://Жук", "zhuk://Zhuk"},
        Case{"no_slashes", u"mailto:Жук", "mailto:Zhuk"}, Case{"blank_between", u"http:// Жук", "http:// Zhuk"},
        Case{"local_path", u"C:\\Музыка\\Жук.mp3", "C:\\Muzyka\\Zhuk.mp3"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Surrogates, Spelling,
    testing::Values(Case{"pair", u"a\U0001F600b", "a?b"}, Case{"pair_to_letter", u"x\U0001D400\U0001D41Ay", "xAay"},
                    Case{"lone_high_at_end", u"ab\xD83D", "ab?"}, Case{"lone_high_alone", u"\xD83D", "?"},
                    Case{"lone_low",
                         u"a\xDE00"
                         u"b",
                         "a?b"},
                    Case{"low_then_high", u"\xDE00\xD83D", "??"}, Case{"pair_split_by_ascii", u"\xD835x\xDC00", "?x?"},
                    Case{"two_highs_then_low", u"\xD835\xD835\xDC00", "?A"},
                    // Long enough for the eight-unit runs on either side.
                    Case{"pair_between_runs", u"abcdefghij\U0001D400klmnopqrst", "abcdefghijAklmnopqrst"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Every kana that takes a voicing mark, with the mark apart (combining or
// spacing) and in half-width, spells as the composed kana that the table
// has from ICU.
TEST(AsciiTransliteration, KanaWithTheirMarksApartSpellAsComposed) {
    struct Voicing {
        std::u16string bases;
        std::u16string composed;
        char16_t combining;
        char16_t spacing;
    };
    const Voicing voicings[] = {
        {u"カキクケコサシスセソタチツテトハヒフヘホウワヰヱヲ", u"ガギグゲゴザジズゼゾダヂヅデドバビブベボヴヷヸヹヺ",
         0x3099, 0x309B},
        {u"かきくけこさしすせそたちつてとはひふへほう", u"がぎぐげござじずぜぞだぢづでどばびぶべぼゔ", 0x3099, 0x309B},
        {u"ハヒフヘホはひふへほ", u"パピプペポぱぴぷぺぽ", 0x309A, 0x309C},
    };
    for (const Voicing& v : voicings) {
        ASSERT_EQ(v.bases.size(), v.composed.size());
        for (std::size_t k = 0; k < v.bases.size(); ++k) {
            const std::string composed = Ascii(v.composed.substr(k, 1));
            EXPECT_NE(Ascii(v.bases.substr(k, 1)), composed) << k;
            for (char16_t mark : {v.combining, v.spacing})
                EXPECT_EQ(Ascii(v.bases.substr(k, 1) + mark), composed) << "U+" << std::hex << int(v.bases[k]);
        }
    }
    // Half-width, each small kana after one it joins.
    EXPECT_EQ(Ascii(u"ｶﾞｷﾞｸﾞｹﾞｺﾞｻﾞｼﾞｽﾞｾﾞｿﾞﾀﾞﾁﾞﾂﾞﾃﾞﾄﾞﾊﾞﾋﾞﾌﾞﾍﾞﾎﾞﾊﾟﾋﾟﾌﾟﾍﾟﾎﾟｳﾞﾜﾞｦﾞ"),
              Ascii(u"ガギグゲゴザジズゼゾダヂヅデドバビブベボパピプペポヴヷヺ"));
    EXPECT_EQ(Ascii(u"ｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾅﾆﾇﾈﾉﾊﾋﾌﾍﾎﾏﾐﾑﾒﾓﾔﾕﾖﾗﾘﾙﾚﾛﾜｦﾝ ｷｬｼｭﾁｮ ﾌｧｳｨｼｪﾄｩﾌｫ ｶｯﾀ ﾏｯﾁｰ"),
              Ascii(u"アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワヲン "
                    u"キャシュチョ "
                    u"ファウィシェトゥフォ カッタ マッチー"));
}

// The letters of the Cyrillic alphabets in use (the basic block and the
// letters of the other languages after it; not the old Church Slavonic
// ones between), each with a spelling of its own.
TEST(AsciiTransliteration, EveryCyrillicLetterInUseHasASpelling) {
    for (char32_t cp = 0x0400; cp <= 0x04FF; ++cp) {
        if (cp >= 0x0460 && cp <= 0x048F) continue;
        if (cp == 0x04A8 || cp == 0x04A9) continue;  // Abkhasian ha: no table spells it
        const std::string spelled = Ascii(CodePoint(cp));
        EXPECT_EQ(spelled.find('?'), std::string::npos) << "U+" << std::hex << static_cast<unsigned>(cp);
    }
}

TEST(AsciiTransliteration, KeepsEveryAsciiValue) {
    std::u16string all;
    std::string expected;
    for (int c = 0; c < 0x80; ++c) {
        all += static_cast<char16_t>(c);
        expected += static_cast<char>(c);
    }
    EXPECT_EQ(Ascii(all), expected);
    // Each value alone too, outside the run path.
    for (int c = 0; c < 0x80; ++c) EXPECT_EQ(Ascii(all.substr(c, 1)), expected.substr(c, 1)) << c;
    EXPECT_EQ(Ascii(u""), "");
}

TEST(AsciiTransliteration, AsciiRunsOfEveryLengthBetweenLetters) {
    // The runs are copied in differently sized pieces by their length.
    for (std::size_t length = 0; length <= 40; ++length) {
        std::u16string run;
        std::string spelled;
        for (std::size_t k = 0; k < length; ++k) {
            run += static_cast<char16_t>(u'a' + k % 26);
            spelled += static_cast<char>('a' + k % 26);
        }
        EXPECT_EQ(Ascii(u"\u00E9" + run + u"\u0416" + run + u"\u00DF"), "e" + spelled + "Zh" + spelled + "ss")
            << length;
    }
}

TEST(AsciiTransliteration, SequenceCutShortAtTheEndOfUtf8IsOneQuestionMark) {
    // Never written by the lists, but the writer must not read past the end:
    // the bytes sit in a block of exactly their size.
    const std::vector<std::vector<std::uint8_t>> cuts = {{0xC3}, {0xE6, 0x97}, {0xE6}, {0xF0, 0x9F, 0x98}};
    for (std::size_t length = 0; length <= 40; ++length) {
        for (const auto& cut : cuts) {
            std::vector<std::uint8_t> utf8;
            std::string expected;
            for (std::size_t k = 0; k < length; ++k) {
                utf8.push_back(static_cast<std::uint8_t>('a' + k % 26));
                expected += static_cast<char>('a' + k % 26);
            }
            utf8.insert(utf8.end(), cut.begin(), cut.end());
            expected += '?';
            std::vector<std::uint8_t> out(expected.size() + codepages::kAsciiScratch);
            const std::size_t written = codepages::EncodeAsciiFromUtf8(utf8.data(), utf8.size(), out.data());
            EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(written)), expected)
                << length << " bytes before a cut of " << cut.size();
            EXPECT_EQ(codepages::AsciiByteCountFromUtf8(utf8.data(), utf8.size()), expected.size());
        }
    }
}

TEST(AsciiTransliteration, StopsAtTheEndOfTheView) {
    // The pair's low half lies just past the view: the high half is alone.
    const std::u16string text = u"abcdefgh\U0001D400";
    EXPECT_EQ(Ascii(std::u16string_view(text).substr(0, 9)), "abcdefgh?");
    EXPECT_EQ(Ascii(std::u16string_view(text).substr(0, 7)), "abcdefg");
}

// Every code point, in chunks and alone: only printable ASCII comes out of
// the table, and a character spells the same in a long text as alone (each
// on a line of its own, out of reach of the rules that look at neighbours).
TEST(AsciiTransliteration, EveryCodePointGivesPrintableAscii) {
    constexpr std::uint32_t kChunk = 0x1000;
    for (std::uint32_t base = 0; base <= 0x10FFFF; base += kChunk) {
        std::u16string chunk;
        std::string alone;
        for (std::uint32_t cp = base; cp < base + kChunk; ++cp) {
            if (cp >= 0xD800 && cp <= 0xDFFF) continue;  // paired up in a chunk: see the surrogate cases
            const std::u16string one = CodePoint(cp);
            const std::string spelled = Ascii(one);
            if (cp < 0x80) {
                ASSERT_EQ(spelled, std::string(1, static_cast<char>(cp)));
            } else {
                for (char b : spelled) {
                    ASSERT_TRUE(b >= 0x20 && b <= 0x7E) << "U+" << std::hex << cp << " gives byte " << int(b);
                }
            }
            chunk += one + u"\n";
            alone += spelled + "\n";
        }
        ASSERT_EQ(Ascii(chunk), alone) << "chunk at U+" << std::hex << base;
    }
}

// A URI line of an HLS playlist that is no web address, in its percent
// form: each byte at 0x80 and above as %XX in upper case, ASCII as it is
// (a blank, a '%' too), an unpaired surrogate as U+FFFD; counted as it is
// written.
TEST(AsciiTransliteration, HlsUriLinesGoPercentEncoded) {
    constexpr auto kCount = codepages::AsciiByteCountFromUtf8In<codepages::HanReading::kByLine, true>;
    constexpr auto kEncode = codepages::EncodeAsciiFromUtf8In<codepages::HanReading::kByLine, true>;
    const struct {
        std::u16string_view chars;
        const char* ascii;
    } cases[] = {
        {u"", ""},
        {u"a b/%20.ts?x=1#y", "a b/%20.ts?x=1#y"},
        {u"\u00E9", "%C3%A9"},
        {u"\u0430\u0443/\u0434.m3u8", "%D0%B0%D1%83/%D0%B4.m3u8"},
        {u"\u4E2D\U0001F3B5", "%E4%B8%AD%F0%9F%8E%B5"},
        {u"\uFFFF", "%EF%BF%BF"},
        {std::u16string_view(u"a\xD800"
                             u"b",
                             3),
         "a%EF%BF%BDb"},
        {std::u16string_view(u"\xDC00", 1), "%EF%BF%BD"},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> utf8(codepages::Utf8ByteCount(c.chars));
        codepages::EncodeUtf8(c.chars, utf8.data());
        const std::size_t count = kCount(utf8.data(), utf8.size());
        std::vector<std::uint8_t> out(count + codepages::kAsciiScratch, 0xA5);
        EXPECT_EQ(kEncode(utf8.data(), utf8.size(), out.data()), count);
        EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(count)), c.ascii);
    }
}

}  // namespace

namespace {

// Kana make the kanji of their own line Japanese, however far apart the two
// stand, and no kanji past a line break: tried at every distance, so that
// every way the line's ends and its kana are looked for is taken.
TEST(AsciiTransliteration, KanaTellTheirOwnLineAtEveryDistance) {
    for (std::size_t gap = 1; gap < 40; ++gap) {  // none: a space between the two
        SCOPED_TRACE(gap);
        const std::u16string wide(gap, u' ');
        const std::string narrow(gap, ' ');
        EXPECT_EQ(Ascii(u"東京" + wide + u"テ"), "Toukyou" + narrow + "te");
        EXPECT_EQ(Ascii(wide + u"テ" + wide + u"東京"), narrow + "te" + narrow + "Toukyou");
        EXPECT_EQ(Ascii(u"東京" + wide + u"\r\nテ"), "Dong Jing" + narrow + "\r\nte");
        EXPECT_EQ(Ascii(u"テ" + wide + u"\n" + wide + u"東京" + wide),
                  "te" + narrow + "\n" + narrow + "Dong Jing" + narrow);
    }
}

// A line's Han characters read as it tells (kana, #EXTINF attributes),
// Chinese where it does not; the codecs for a text known to read all alike
// read every line so, without looking.
TEST(AsciiTransliteration, HanReadsAsItsLineTellsOrAllAlike) {
    using Count = std::size_t (*)(const std::uint8_t*, std::size_t) noexcept;
    using Encode = std::size_t (*)(const std::uint8_t*, std::size_t, std::uint8_t*) noexcept;
    const std::string utf8 = "東京\r\n#EXTINF:-1 tvg-id=\"a.cn\",北京\r\nテレビ日本";
    const struct {
        const char* name;
        Count count;
        Encode encode;
        const char* ascii;
    } rows[] = {
        {"by line", codepages::AsciiByteCountFromUtf8, codepages::EncodeAsciiFromUtf8,
         "Dong Jing\r\n#EXTINF:-1 tvg-id=\"a.cn\",Beijing\r\nterebi Nihon"},
        {"Japanese", codepages::AsciiByteCountFromUtf8In<codepages::HanReading::kJapanese, false>,
         codepages::EncodeAsciiFromUtf8In<codepages::HanReading::kJapanese, false>,
         "Toukyou\r\n#EXTINF:-1 tvg-id=\"a.cn\",Pekin\r\nterebi Nihon"},
        {"Chinese", codepages::AsciiByteCountFromUtf8In<codepages::HanReading::kChinese, false>,
         codepages::EncodeAsciiFromUtf8In<codepages::HanReading::kChinese, false>,
         "Dong Jing\r\n#EXTINF:-1 tvg-id=\"a.cn\",Beijing\r\nterebi Riben"},
    };
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    for (const auto& row : rows) {
        const std::size_t count = row.count(bytes, utf8.size());
        std::vector<std::uint8_t> out(count + codepages::kAsciiScratch);
        const std::size_t written = row.encode(bytes, utf8.size(), out.data());
        EXPECT_EQ(written, count) << row.name;
        EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(written)), row.ascii) << row.name;
    }
}

}  // namespace
