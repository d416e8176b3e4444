// Spreadsheet encodings: recognising, decoding and encoding, with the refusals of damaged text.
#include "batch/delimited_text_encoding.h"
#include "support/thrown_error.h"

#include <gtest/gtest.h>

using namespace QuarloCore;
using QuarloTest::thrownQuarloError;

namespace {

using E = DelimitedTextEncoding;

const std::string utf8Failure = "The spreadsheet starts with a UTF-8 byte order mark, but its text is not valid UTF-8.";
const std::string utf16Failure =
    "The spreadsheet starts with a UTF-16 byte order mark, but its text is not valid UTF-16.";
const std::string nulFailure =
    "The spreadsheet has NUL characters. It may be UTF-16 text without a byte order mark. Export it again as UTF-8 CSV.";

} // namespace

TEST(DelimitedTextEncoding, DecodesEachEncodingByItsMarkOrItsBytes) {
    const struct {
        Bytes bytes;
        std::string text;
        E encoding;
    } cases[] = {
        {{}, "", E::utf8},
        {{0xEF, 0xBB, 0xBF}, "", E::utf8WithBOM},
        {{0xFF, 0xFE}, "", E::utf16LittleEndian},
        {{0xFE, 0xFF}, "", E::utf16BigEndian},
        {{'a', ',', 0xC3, 0xA9}, "a,é", E::utf8},
        {{0xEF, 0xBB, 0xBF, 'a', 0xE2, 0x82, 0xAC}, "a€", E::utf8WithBOM},
        {{0xFF, 0xFE, 'a', 0, 0xE9, 0, 0x3D, 0xD8, 0x00, 0xDE}, "aé😀", E::utf16LittleEndian},
        {{0xFE, 0xFF, 0, 'a', 0x20, 0xAC}, "a€", E::utf16BigEndian},
        {{0xFF, 0xFE, 0, 0}, std::string(1, '\0'), E::utf16LittleEndian}, // a UTF-32 mark reads as UTF-16
        {{0xE9}, "é", E::windows1252},
        {{0x80}, "€", E::windows1252},
        {{0x81, 0x8D, 0x8F, 0x90, 0x9D}, "\u0081\u008D\u008F\u0090\u009D", E::windows1252},
        {{'C', 'a', 'f', 0xE9, ';', 0x93, 'x', 0x94, 0x9F}, "Café;“x”Ÿ", E::windows1252},
    };
    for (const auto& c : cases) {
        const auto decoded = decodeDelimitedText(c.bytes);
        EXPECT_EQ(decoded.text, c.text) << c.text;
        EXPECT_EQ(decoded.encoding, c.encoding) << c.text;
    }
}

TEST(DelimitedTextEncoding, RefusesDamagedText) {
    const std::pair<Bytes, std::string> cases[] = {
        {{0xEF, 0xBB, 0xBF, 'a', 0xE9}, utf8Failure},
        {{0xEF, 0xBB, 0xBF, 0xED, 0xA0, 0x80}, utf8Failure}, // an encoded surrogate
        {{0xEF, 0xBB, 0xBF, 0xC0, 0xAF}, utf8Failure},       // an overlong form
        {{0xFF, 0xFE, 'a', 0, 'b'}, utf16Failure},
        {{0xFF, 0xFE, 0x00, 0xD8}, utf16Failure}, // a lone high surrogate
        {{0xFE, 0xFF, 0xDC, 0x00, 0, 'a'}, utf16Failure},
        {{'a', 0, 'b'}, nulFailure},
    };
    for (const auto& [bytes, message] : cases) {
        const auto error = thrownQuarloError([&] { decodeDelimitedText(bytes); });
        ASSERT_TRUE(error);
        ASSERT_TRUE(error->as<QuarloError::Source>());
        EXPECT_EQ(error->description(), message);
    }
}

TEST(DelimitedTextEncoding, EncodesWithTheMarkOfEachEncoding) {
    EXPECT_EQ(encode(E::utf8, ""), Bytes{});
    EXPECT_EQ(encode(E::utf8WithBOM, ""), (Bytes{0xEF, 0xBB, 0xBF}));
    EXPECT_EQ(encode(E::utf16LittleEndian, ""), (Bytes{0xFF, 0xFE}));
    EXPECT_EQ(encode(E::utf16BigEndian, ""), (Bytes{0xFE, 0xFF}));
    EXPECT_EQ(encode(E::windows1252, ""), Bytes{});
    EXPECT_EQ(encode(E::utf8WithBOM, "é"), (Bytes{0xEF, 0xBB, 0xBF, 0xC3, 0xA9}));
    EXPECT_EQ(encode(E::utf16LittleEndian, "a😀"), (Bytes{0xFF, 0xFE, 'a', 0, 0x3D, 0xD8, 0x00, 0xDE}));
    EXPECT_EQ(encode(E::utf16BigEndian, "a😀"), (Bytes{0xFE, 0xFF, 0, 'a', 0xD8, 0x3D, 0xDE, 0x00}));
}

TEST(DelimitedTextEncoding, WritesWindows1252ComposedWithQuestionMarksForTheRest) {
    const std::pair<std::string, Bytes> cases[] = {
        {"cafe\u0301", {0x63, 0x61, 0x66, 0xE9}},
        {"€", {0x80}},
        {"✓", {0x3F}},
        {"a😀b", {'a', 0x3F, 'b'}},
        {"“Ÿ”\u0081", {0x93, 0x9F, 0x94, 0x81}},
        {"ÿ\u00A0", {0xFF, 0xA0}},
    };
    for (const auto& [text, bytes] : cases) EXPECT_EQ(encode(E::windows1252, text), bytes) << text;
}

TEST(DelimitedTextEncoding, EncodesADecodedFileBackToItsBytes) {
    Bytes every1252;
    for (int byte = 1; byte < 256; ++byte) every1252.push_back(static_cast<std::uint8_t>(byte));
    const Bytes files[] = {
        {'a', ',', 0xC3, 0xA9, '\r', '\n'},
        {0xEF, 0xBB, 0xBF, 'a', '\t', 0xF0, 0x9F, 0x98, 0x80},
        {0xFF, 0xFE, 'a', 0, 0xE9, 0, 0x3D, 0xD8, 0x00, 0xDE},
        {0xFE, 0xFF, 0, 'a', 0x20, 0xAC},
        every1252,
        {'T', 'h', 0xE9, 0x80, '\n'},
    };
    for (const auto& bytes : files) {
        const auto decoded = decodeDelimitedText(bytes);
        EXPECT_EQ(encode(decoded.encoding, decoded.text), bytes);
    }
}
