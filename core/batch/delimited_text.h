// Spreadsheet text: CSV and TSV as spreadsheet programs export them, read into records of
// fields together with the format of the text, and written back in that format.
#pragma once

#include "batch/delimited_text_encoding.h"
#include "platform/files.h"

#include <array>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace QuarloCore {

enum class DelimitedTextDelimiter { comma, tab, semicolon };

inline constexpr std::array allDelimitedTextDelimiters = {DelimitedTextDelimiter::comma, DelimitedTextDelimiter::tab,
                                                          DelimitedTextDelimiter::semicolon};

// The delimiter's one character: ",", tab or ";".
constexpr char32_t delimiterScalar(DelimitedTextDelimiter delimiter) {
    switch (delimiter) {
    case DelimitedTextDelimiter::comma: return U',';
    case DelimitedTextDelimiter::tab: return U'\t';
    case DelimitedTextDelimiter::semicolon: return U';';
    }
    return U',';
}

// Which delimiters a text may use.
struct DelimitedTextDelimiterRule {
    struct Fixed {
        DelimitedTextDelimiter delimiter;
        bool operator==(const Fixed&) const = default;
    };
    struct CommaOrSemicolon {
        bool operator==(const CommaOrSemicolon&) const = default;
    };
    struct TabCommaOrSemicolon {
        bool operator==(const TabCommaOrSemicolon&) const = default;
    };
    std::variant<Fixed, CommaOrSemicolon, TabCommaOrSemicolon> value;

    static DelimitedTextDelimiterRule fixed(DelimitedTextDelimiter delimiter) { return {Fixed{delimiter}}; }
    static DelimitedTextDelimiterRule commaOrSemicolon() { return {CommaOrSemicolon{}}; }
    static DelimitedTextDelimiterRule tabCommaOrSemicolon() { return {TabCommaOrSemicolon{}}; }

    // "csv": comma or semicolon; "tsv" and "tab": tab; any other extension (case ignored), the
    // empty one included: tab, comma or semicolon.
    static DelimitedTextDelimiterRule forFileExtension(std::string_view extension);

    // The candidates in the order in which they win ties.
    std::vector<DelimitedTextDelimiter> candidates() const;
    // The candidate seen most often outside quotes in the first record; ties and no sighting
    // give the earlier candidate. A fixed rule does not look at the text.
    DelimitedTextDelimiter delimiter(std::string_view text) const;

    bool operator==(const DelimitedTextDelimiterRule&) const = default;
};

enum class DelimitedTextLineEnding { lf, crlf, cr };

inline constexpr std::array allDelimitedTextLineEndings = {DelimitedTextLineEnding::lf, DelimitedTextLineEnding::crlf,
                                                           DelimitedTextLineEnding::cr};

// The line break as written.
constexpr std::string_view lineEndingText(DelimitedTextLineEnding lineEnding) {
    switch (lineEnding) {
    case DelimitedTextLineEnding::lf: return "\n";
    case DelimitedTextLineEnding::crlf: return "\r\n";
    case DelimitedTextLineEnding::cr: return "\r";
    }
    return "\r\n";
}

struct DelimitedTextFormat {
    DelimitedTextDelimiter delimiter = DelimitedTextDelimiter::comma;
    DelimitedTextLineEnding lineEnding = DelimitedTextLineEnding::crlf;  // between records
    DelimitedTextEncoding encoding = DelimitedTextEncoding::utf8;
    bool endsWithLineEnding = true;  // a line break after the last record
    bool operator==(const DelimitedTextFormat&) const = default;
};

struct DelimitedText {
    using Record = std::vector<std::string>;

    // The largest spreadsheet read (128 MiB). A sheet of 10,000 videos with a long description
    // each takes a few megabytes, and the cells of a row hold at most 1 MiB each; the reader
    // holds several times the text it reads, so a larger file is refused before it is read.
    static constexpr std::size_t maximumBytes = std::size_t(128) << 20;

    std::vector<Record> rows;  // the record at position 0 is the header row
    DelimitedTextFormat format;

    bool operator==(const DelimitedText&) const = default;

    // Reads the records of a text with the delimiter that the rule finds in it; the encoding
    // is only stored in the format. Throws QuarloError::source for a quoted field without its
    // closing quote.
    static DelimitedText parsing(std::string_view text, const DelimitedTextDelimiterRule& rule,
                                 DelimitedTextEncoding encoding);
    // The bytes of a file, the rule taken from its extension. Throws the file system's error and
    // those of decoding and parsing, and QuarloError::source for a file larger than maximumBytes,
    // before it is read.
    static DelimitedText contentsOf(const std::filesystem::path& file);
    // Decodes and parses bytes with a given rule; refuses more than maximumBytes as contentsOf does.
    static DelimitedText fromData(std::span<const std::uint8_t> bytes, const DelimitedTextDelimiterRule& rule);

    // The text of the rows in the format; parsing it gives the same rows and format again.
    std::string serialized() const;
    // serialized(), encoded in the format's encoding.
    Bytes data() const;
};

// The extension of a file's name without its dot, as written; empty when there is none.
std::string fileExtension(const std::filesystem::path& file);

} // namespace QuarloCore
