// Spreadsheet text: CSV and TSV as spreadsheet programs export them, read into records of
// fields together with the format of the text, and written back in that format.
#pragma once

#include "batch/delimited_text_encoding.h"
#include "platform/files.h"
#include "platform/ordinal_iterator.h"

#include <array>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace QuarloCore {

// The fields of one record of a sheet, packed in one block: the end of each field (4 bytes) and
// then their bytes, so that a record of short or empty fields costs little more than its text,
// and a record of one empty field (an empty line) holds no block at all. Fields are read as
// views; `set`, `push_back`, `pop_back` and `resize` pack the record again.
class DelimitedRecord {
public:
    DelimitedRecord() = default;                 // no field
    explicit DelimitedRecord(std::size_t count); // `count` empty fields
    DelimitedRecord(std::initializer_list<std::string_view> fields);
    template <std::ranges::input_range Fields>
        requires(!std::same_as<std::remove_cvref_t<Fields>, DelimitedRecord> &&
                 std::convertible_to<std::ranges::range_reference_t<const Fields&>, std::string_view>)
    DelimitedRecord(const Fields& fields) {
        using Field = std::ranges::range_reference_t<const Fields&>;
        if constexpr (std::ranges::random_access_range<const Fields&> && std::ranges::sized_range<const Fields&> &&
                      (std::is_lvalue_reference_v<Field> ||
                       std::same_as<std::remove_cvref_t<Field>, std::string_view>)) {
            // Read where they lie, without a list of views of a record of many fields.
            packEach(static_cast<std::size_t>(std::ranges::size(fields)), [&](std::size_t i) {
                return std::string_view(std::ranges::begin(fields)[static_cast<std::ptrdiff_t>(i)]);
            });
        } else {
            std::vector<std::string_view> views;
            for (const auto& field : fields) views.emplace_back(field);
            pack(views);
        }
    }
    DelimitedRecord(const DelimitedRecord& other);
    DelimitedRecord(DelimitedRecord&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    DelimitedRecord& operator=(const DelimitedRecord& other);
    DelimitedRecord& operator=(DelimitedRecord&& other) noexcept;
    ~DelimitedRecord();

    // Gathers the ends of a record's fields as they are read, in the block that the record then
    // keeps, so that a record of many fields is never held twice while it is read. One builder
    // reads record after record.
    class Builder {
    public:
        Builder() = default;
        Builder(const Builder&) = delete;
        Builder& operator=(const Builder&) = delete;
        ~Builder();
        // Room for this many fields and bytes of text, as the record's line shows them.
        void reserve(std::size_t fields, std::size_t bytes);
        // Whether no field has ended since the last record.
        bool empty() const { return count_ == 0; }
        // A field ends at `end`, an offset into the record's text.
        void endField(std::size_t end);
        // The record of the ended fields over `text`; the builder starts again without fields.
        DelimitedRecord finish(std::string_view text);

    private:
        std::uint32_t* block_ = nullptr;
        std::size_t count_ = 0;
        std::size_t words_ = 0;
    };

    std::size_t size() const { return block_ ? block_[0] : 0; }
    bool empty() const { return size() == 0; }
    std::string_view operator[](std::size_t index) const;
    std::string_view front() const { return (*this)[0]; }
    std::string_view back() const { return (*this)[size() - 1]; }
    // The fields as texts of their own.
    std::vector<std::string> fields() const;

    using const_iterator = OrdinalIterator<DelimitedRecord, std::string_view>;
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    void set(std::size_t index, std::string_view field);
    void push_back(std::string_view field);
    void pop_back();
    void resize(std::size_t count);

    bool operator==(const DelimitedRecord& other) const;
    bool operator==(const std::vector<std::string>& fields) const;

private:
    void pack(std::span<const std::string_view> fields);
    void packEach(std::size_t count, const std::function<std::string_view(std::size_t)>& fieldAt);
    template <typename FieldAt>
    void packFields(std::size_t count, FieldAt fieldAt);
    // Appends `emptyFields` empty fields, then `field` when there is one, growing the block where
    // it lies: the fields' bytes move up past the new ends.
    void append(std::size_t emptyFields, std::optional<std::string_view> field);
    void release();

    // The field count, the end of each field, then the fields' bytes, in memory of malloc's (so
    // that a block grows where it lies); none for no field, and a shared block that is never
    // freed for one empty field.
    std::uint32_t* block_ = nullptr;
};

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
    DelimitedTextLineEnding lineEnding = DelimitedTextLineEnding::crlf; // between records
    DelimitedTextEncoding encoding = DelimitedTextEncoding::utf8;
    bool endsWithLineEnding = true; // a line break after the last record
    bool operator==(const DelimitedTextFormat&) const = default;
};

struct DelimitedText {
    using Record = DelimitedRecord;

    // The largest spreadsheet read (128 MiB). A sheet of 10,000 videos with a long description
    // each takes a few megabytes, and the cells of a row hold at most 1 MiB each; the reader
    // holds several times the text it reads, so a larger file is refused before it is read.
    static constexpr std::size_t maximumBytes = std::size_t(128) << 20;

    std::vector<Record> rows; // the record at position 0 is the header row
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
