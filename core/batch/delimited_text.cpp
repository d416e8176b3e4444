#include "batch/delimited_text.h"

#include "foundation/quarlo_error.h"
#include "foundation/text_reading.h"
#include "platform/charsets.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>

namespace QuarloCore {

namespace {

// The block of a record of one empty field, which every such record shares.
std::uint32_t oneEmptyField[] = {1, 0};

// The words of the block of `count` fields of `bytes` bytes in all.
std::size_t blockWords(std::size_t count, std::size_t bytes) { return 1 + count + (bytes + 3) / 4; }

void checkRecordSize(std::size_t count, std::size_t bytes) {
    if (bytes > UINT32_MAX || count > UINT32_MAX - 1) throw std::length_error("a record of more than 4 GB");
}

// The block at `block` (none for nullptr) made `words` long, its contents kept as far as they go.
std::uint32_t* resizedBlock(std::uint32_t* block, std::size_t words) {
    auto* resized = static_cast<std::uint32_t*>(std::realloc(block, words * 4));
    if (resized == nullptr) throw std::bad_alloc();
    return resized;
}

// Clears the bytes after the last field's, up to the end of the block's last word.
void clearPadding(std::uint32_t* block, std::size_t count, std::size_t bytes) {
    char* text = reinterpret_cast<char*>(block + 1 + count);
    std::memset(text + bytes, 0, (bytes + 3) / 4 * 4 - bytes);
}

} // namespace

DelimitedRecord::DelimitedRecord(std::size_t count) {
    packFields(count, [](std::size_t) { return std::string_view(); });
}

DelimitedRecord::DelimitedRecord(std::initializer_list<std::string_view> fields) {
    pack(std::span(fields.begin(), fields.size()));
}

DelimitedRecord::DelimitedRecord(const DelimitedRecord& other) {
    if (other.block_ == nullptr || other.block_ == oneEmptyField) {
        block_ = other.block_;
        return;
    }
    const std::size_t count = other.block_[0];
    const std::size_t words = blockWords(count, count == 0 ? 0 : other.block_[count]);
    block_ = resizedBlock(nullptr, words);
    std::memcpy(block_, other.block_, words * 4);
}

DelimitedRecord& DelimitedRecord::operator=(const DelimitedRecord& other) {
    if (this != &other) *this = DelimitedRecord(other);
    return *this;
}

DelimitedRecord& DelimitedRecord::operator=(DelimitedRecord&& other) noexcept {
    if (this != &other) {
        release();
        block_ = std::exchange(other.block_, nullptr);
    }
    return *this;
}

DelimitedRecord::~DelimitedRecord() { release(); }

void DelimitedRecord::release() {
    if (block_ != oneEmptyField) std::free(block_);
    block_ = nullptr;
}

DelimitedRecord::Builder::~Builder() { std::free(block_); }

void DelimitedRecord::Builder::reserve(std::size_t fields, std::size_t bytes) {
    checkRecordSize(fields, bytes);
    const std::size_t words = blockWords(fields, bytes);
    if (words <= words_) return;
    block_ = resizedBlock(block_, words);
    words_ = words;
}

void DelimitedRecord::Builder::endField(std::size_t end) {
    checkRecordSize(count_ + 1, end);
    if (1 + count_ + 1 > words_) {
        const std::size_t words = std::max<std::size_t>(2 * words_, 8);
        block_ = resizedBlock(block_, words);
        words_ = words;
    }
    block_[1 + count_] = static_cast<std::uint32_t>(end);
    ++count_;
}

DelimitedRecord DelimitedRecord::Builder::finish(std::string_view text) {
    DelimitedRecord record;
    const std::size_t count = std::exchange(count_, 0);
    if (count == 0) return record;
    if (count == 1 && text.empty()) {
        // The shared block; this one stays for the next record.
        record.block_ = oneEmptyField;
        return record;
    }
    checkRecordSize(count, text.size());
    const std::size_t words = blockWords(count, text.size());
    block_ = resizedBlock(block_, words);
    block_[0] = static_cast<std::uint32_t>(count);
    if (!text.empty()) std::memcpy(block_ + 1 + count, text.data(), text.size());
    clearPadding(block_, count, text.size());
    record.block_ = std::exchange(block_, nullptr);
    words_ = 0;
    return record;
}

// The record of `count` fields, each given by `fieldAt`, which may read this record's own
// fields: the new block is filled before the old one is freed.
template <typename FieldAt>
void DelimitedRecord::packFields(std::size_t count, FieldAt fieldAt) {
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < count; ++i) bytes += fieldAt(i).size();
    checkRecordSize(count, bytes);
    DelimitedRecord record;
    if (count == 1 && bytes == 0) {
        record.block_ = oneEmptyField;
    } else if (count > 0) {
        record.block_ = resizedBlock(nullptr, blockWords(count, bytes));
        record.block_[0] = static_cast<std::uint32_t>(count);
        char* text = reinterpret_cast<char*>(record.block_ + 1 + count);
        std::size_t end = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::string_view field = fieldAt(i);
            if (!field.empty()) std::memcpy(text + end, field.data(), field.size());
            end += field.size();
            record.block_[1 + i] = static_cast<std::uint32_t>(end);
        }
        clearPadding(record.block_, count, bytes);
    }
    *this = std::move(record);
}

void DelimitedRecord::pack(std::span<const std::string_view> fields) {
    packFields(fields.size(), [&](std::size_t i) { return fields[i]; });
}

void DelimitedRecord::packEach(std::size_t count, const std::function<std::string_view(std::size_t)>& fieldAt) {
    packFields(count, fieldAt);
}

void DelimitedRecord::append(std::size_t emptyFields, std::optional<std::string_view> field) {
    const std::size_t count = size();
    const std::size_t added = emptyFields + (field ? 1 : 0);
    if (block_ == nullptr || block_ == oneEmptyField) {
        packFields(count + added, [&](std::size_t i) {
            if (i < count) return (*this)[i];
            return i + 1 == count + added && field ? *field : std::string_view();
        });
        return;
    }
    const std::size_t bytes = block_[count];
    const std::size_t wordsBefore = blockWords(count, bytes);
    // A field that this record holds is read from a copy: the block may move.
    std::string copy;
    if (field && std::less_equal<const void*>()(block_, field->data()) &&
        std::less<const void*>()(field->data(), block_ + wordsBefore)) {
        copy = *field;
        field = copy;
    }
    const std::size_t addedBytes = field ? field->size() : 0;
    checkRecordSize(count + added, bytes + addedBytes);
    block_ = resizedBlock(block_, blockWords(count + added, bytes + addedBytes));
    char* text = reinterpret_cast<char*>(block_ + 1 + count + added);
    std::memmove(text, block_ + 1 + count, bytes);
    for (std::size_t i = 0; i < emptyFields; ++i) block_[1 + count + i] = static_cast<std::uint32_t>(bytes);
    if (field) {
        if (!field->empty()) std::memcpy(text + bytes, field->data(), field->size());
        block_[count + added] = static_cast<std::uint32_t>(bytes + addedBytes);
    }
    block_[0] = static_cast<std::uint32_t>(count + added);
    clearPadding(block_, count + added, bytes + addedBytes);
}

std::string_view DelimitedRecord::operator[](std::size_t index) const {
    const std::size_t count = block_[0];
    const char* bytes = reinterpret_cast<const char*>(block_ + 1 + count);
    const std::uint32_t start = index == 0 ? 0 : block_[index];
    return {bytes + start, block_[index + 1] - start};
}

std::vector<std::string> DelimitedRecord::fields() const {
    std::vector<std::string> result;
    result.reserve(size());
    for (const auto field : *this) result.emplace_back(field);
    return result;
}

void DelimitedRecord::set(std::size_t index, std::string_view field) {
    if (index >= size()) throw std::out_of_range("no such field in the record");
    packFields(size(), [&](std::size_t i) { return i == index ? field : (*this)[i]; });
}

void DelimitedRecord::push_back(std::string_view field) { append(0, field); }

void DelimitedRecord::pop_back() {
    packFields(size() - 1, [&](std::size_t i) { return (*this)[i]; });
}

void DelimitedRecord::resize(std::size_t count) {
    const std::size_t kept = size();
    if (count > kept) return append(count - kept, std::nullopt);
    packFields(count, [&](std::size_t i) { return (*this)[i]; });
}

bool DelimitedRecord::operator==(const DelimitedRecord& other) const {
    return size() == other.size() && std::equal(begin(), end(), other.begin());
}

bool DelimitedRecord::operator==(const std::vector<std::string>& fields) const {
    return size() == fields.size() && std::equal(begin(), end(), fields.begin());
}

namespace {

// Every character that matters to the reader and the writer is ASCII, and no byte of a
// multi-byte UTF-8 sequence is, so walking the bytes walks the scalars.
char delimiterByte(DelimitedTextDelimiter delimiter) { return static_cast<char>(delimiterScalar(delimiter)); }

bool needsQuotes(std::string_view field, std::string_view specials) {
    return field.find_first_of(specials) != std::string_view::npos;
}

void appendField(std::string& out, std::string_view field, std::string_view specials, bool quoted = false) {
    if (!quoted && !needsQuotes(field, specials)) {
        out += field;
        return;
    }
    out += '"';
    for (const char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

} // namespace

DelimitedTextDelimiterRule DelimitedTextDelimiterRule::forFileExtension(std::string_view extension) {
    const std::string lower = asciiLowercased(extension);
    if (lower == "csv") return commaOrSemicolon();
    if (lower == "tsv" || lower == "tab") return fixed(DelimitedTextDelimiter::tab);
    return tabCommaOrSemicolon();
}

std::vector<DelimitedTextDelimiter> DelimitedTextDelimiterRule::candidates() const {
    using D = DelimitedTextDelimiter;
    if (const auto* fixedRule = std::get_if<Fixed>(&value)) return {fixedRule->delimiter};
    if (std::holds_alternative<CommaOrSemicolon>(value)) return {D::comma, D::semicolon};
    return {D::tab, D::comma, D::semicolon};
}

namespace {

// The number of fields of the first record as the reader reads it with the separator: a quote
// opens a quoted field only where a field starts.
std::size_t firstRecordFieldCount(std::string_view text, char separator) {
    std::size_t fields = 1;
    bool fieldStarted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"' && !fieldStarted) {
            // A quoted field up to its closing quote; doubled quotes stand for one.
            for (++i; i < text.size(); ++i) {
                if (text[i] != '"') continue;
                if (i + 1 < text.size() && text[i + 1] == '"')
                    ++i;
                else
                    break;
            }
            fieldStarted = true;
        } else if (c == separator) {
            ++fields;
            fieldStarted = false;
        } else if (c == '\r' || c == '\n') {
            break;
        } else {
            fieldStarted = true;
        }
    }
    return fields;
}

} // namespace

DelimitedTextDelimiter DelimitedTextDelimiterRule::delimiter(std::string_view text) const {
    const auto candidates = this->candidates();
    if (candidates.size() == 1) return candidates.front();
    std::vector<std::size_t> counts(candidates.size(), 0);
    bool quoted = false;
    for (const char c : text) {
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (quoted) continue;
        if (c == '\r' || c == '\n') break;
        for (std::size_t i = 0; i < candidates.size(); ++i)
            if (c == delimiterByte(candidates[i])) ++counts[i];
    }
    std::size_t best = 0;
    for (std::size_t i = 1; i < candidates.size(); ++i)
        if (counts[i] > counts[best]) best = i;
    // Counted by the quotes alone, a candidate may be seen where the reader, which honours a quote
    // only at the start of a field, finds it inside one. A candidate that then splits no field off
    // the first record is no delimiter of the text: the first candidate is taken, as for a text
    // without any. So a text written from the records is found to have their delimiter again.
    if (best != 0 && firstRecordFieldCount(text, delimiterByte(candidates[best])) < 2) return candidates.front();
    return candidates[best];
}

DelimitedText DelimitedText::parsing(std::string_view text, const DelimitedTextDelimiterRule& rule,
                                     DelimitedTextEncoding encoding) {
    const DelimitedTextDelimiter delimiter = rule.delimiter(text);
    const char separator = delimiterByte(delimiter);

    // Every line break may end a record: enough room is taken once, and only what is filled is
    // touched.
    std::vector<Record> records;
    records.reserve(1 + static_cast<std::size_t>(
                            std::count_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; })));
    // The record being read: its fields' bytes one after the other, and where each field ends.
    std::string recordText;
    Record::Builder ends;
    const auto endField = [&] {
        if (recordText.size() > UINT32_MAX) throw QuarloError::source("The spreadsheet has a row of more than 4 GB.");
        ends.endField(recordText.size());
    };
    bool fieldStarted = false;
    bool quoted = false;
    std::optional<DelimitedTextLineEnding> lineEnding;
    bool endsWithLineEnding = true;
    std::size_t quotedFieldRow = 0;

    const auto unterminated = [&] {
        return QuarloError::source(
            "The spreadsheet has a quoted field without a closing quote. The field starts in row " +
            std::to_string(quotedFieldRow) + ".");
    };
    const auto endRecord = [&](DelimitedTextLineEnding seen) {
        endField();
        records.push_back(ends.finish(recordText));
        recordText.clear();
        fieldStarted = false;
        endsWithLineEnding = true;
        if (!lineEnding) lineEnding = seen;
    };

    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size;) {
        const char c = text[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 == size) {
                    quoted = false;
                    ++i;
                } else if (text[i + 1] == '"') {
                    recordText += '"';
                    i += 2;
                    if (i == size) throw unterminated();
                } else {
                    quoted = false;
                    ++i;
                }
                continue;
            }
            // A run of plain characters inside the quotes, line breaks and delimiters included.
            const std::size_t next = std::min(text.find('"', i), size);
            recordText.append(text.substr(i, next - i));
            i = next;
            if (i == size) throw unterminated();
            continue;
        }
        if (ends.empty() && !fieldStarted) {
            // A record begins: room for the fields and the text its line shows, so that a long
            // record is not copied again and again as it grows.
            const std::size_t lineEnd = std::min(text.find_first_of("\r\n", i), size);
            const auto separators =
                static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(i),
                                                    text.begin() + static_cast<std::ptrdiff_t>(lineEnd), separator));
            ends.reserve(1 + separators, lineEnd - i - separators);
        }
        if (c == '"' && !fieldStarted) {
            quoted = true;
            fieldStarted = true;
            quotedFieldRow = records.size() + 1;
            ++i;
        } else if (c == separator) {
            endField();
            fieldStarted = false;
            ++i;
        } else if (c == '\n') {
            endRecord(DelimitedTextLineEnding::lf);
            ++i;
        } else if (c == '\r') {
            if (i + 1 < size && text[i + 1] == '\n') {
                endRecord(DelimitedTextLineEnding::crlf);
                i += 2;
            } else {
                endRecord(DelimitedTextLineEnding::cr);
                ++i;
            }
        } else {
            // A run of plain characters; a quote inside a started field is one of them.
            std::size_t next = i + 1;
            while (next < size && text[next] != separator && text[next] != '\n' && text[next] != '\r') ++next;
            recordText.append(text.substr(i, next - i));
            fieldStarted = true;
            i = next;
        }
    }
    if (quoted) throw unterminated(); // a quote that opens a field as the text's last character
    if (!ends.empty() || fieldStarted) {
        endField();
        records.push_back(ends.finish(recordText));
        endsWithLineEnding = false;
    }
    return DelimitedText{std::move(records),
                         {delimiter, lineEnding.value_or(DelimitedTextLineEnding::crlf), encoding, endsWithLineEnding}};
}

namespace {

[[noreturn]] void refuseAsTooLarge(std::uintmax_t size) {
    const std::uintmax_t megabyte = std::uintmax_t(1) << 20;
    throw QuarloError::source("The spreadsheet is " + std::to_string((size + megabyte - 1) / megabyte) +
                              " MB, larger than the " + std::to_string(DelimitedText::maximumBytes >> 20) +
                              " MB that Quarlo reads. Split it into smaller sheets.");
}

} // namespace

DelimitedText DelimitedText::contentsOf(const std::filesystem::path& file) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (!error && size > maximumBytes) refuseAsTooLarge(size);
    const Bytes bytes = readFile(file);
    return fromData(bytes, DelimitedTextDelimiterRule::forFileExtension(fileExtension(file)));
}

DelimitedText DelimitedText::fromData(std::span<const std::uint8_t> bytes, const DelimitedTextDelimiterRule& rule) {
    if (bytes.size() > maximumBytes) refuseAsTooLarge(bytes.size());
    const DecodedDelimitedText decoded = decodeDelimitedText(bytes);
    return parsing(decoded.text, rule, decoded.encoding);
}

namespace {

// Whether the text of a field at the start of the file would, in the encoding, begin with the
// bytes of a byte order mark, which a reader takes for the mark.
bool beginsLikeAByteOrderMark(std::string_view field, DelimitedTextEncoding encoding) {
    switch (encoding) {
    case DelimitedTextEncoding::utf8: return field.starts_with("\xEF\xBB\xBF");
    case DelimitedTextEncoding::windows1252:
        // "ï»¿", "ÿþ" and "þÿ" are the marks' bytes in Windows-1252.
        return field.starts_with("\xC3\xAF\xC2\xBB\xC2\xBF") || field.starts_with("\xC3\xBF\xC3\xBE") ||
               field.starts_with("\xC3\xBE\xC3\xBF");
    case DelimitedTextEncoding::utf8WithBOM:
    case DelimitedTextEncoding::utf16LittleEndian:
    case DelimitedTextEncoding::utf16BigEndian: return false;
    }
    return false;
}

} // namespace

std::string DelimitedText::serialized() const {
    const char separator = delimiterByte(format.delimiter);
    const std::string_view lineBreak = lineEndingText(format.lineEnding);
    const std::string headerSpecials = ",\t;\"\r\n";
    const std::string fieldSpecials = std::string(1, separator) + "\"\r\n";
    std::string out;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const Record& record = rows[r];
        if (r > 0) out += lineBreak;
        const bool last = r + 1 == rows.size();
        if (last && !format.endsWithLineEnding && (record.empty() || (record.size() == 1 && record[0].empty()))) {
            out += "\"\"";
            continue;
        }
        const std::string& specials = r == 0 ? headerSpecials : fieldSpecials;
        for (std::size_t f = 0; f < record.size(); ++f) {
            if (f > 0) out += separator;
            // The text's first field is quoted where its bytes would begin like a mark.
            appendField(out, record[f], specials, out.empty() && beginsLikeAByteOrderMark(record[f], format.encoding));
        }
    }
    if (format.endsWithLineEnding && !rows.empty()) out += lineBreak;
    return out;
}

Bytes DelimitedText::data() const {
    const std::string text = serialized();
    Bytes bytes = encode(format.encoding, text);
    // Windows-1252 bytes that happen to be valid UTF-8 would be read as UTF-8, and so as other
    // text: such text is written as UTF-8 with its mark.
    if (format.encoding == DelimitedTextEncoding::windows1252 && isValidUTF8(bytes) &&
        std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t byte) { return byte >= 0x80; }))
        return encode(DelimitedTextEncoding::utf8WithBOM, text);
    return bytes;
}

std::string fileExtension(const std::filesystem::path& file) {
    const std::string extension = file.extension().string();
    return extension.empty() ? std::string() : extension.substr(1);
}

} // namespace QuarloCore
