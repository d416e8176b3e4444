// Reading Vimeo answers: strict readers of optional members that throw DecodingError for a
// value of the wrong form, the lenient form of any of them, and Vimeo's dates.
#pragma once

#include "foundation/decoding_error.h"
#include "library/iso8601_style.h"
#include "platform/json.h"

#include <boost/url/url.hpp>

#include <optional>
#include <string_view>
#include <vector>

namespace QuarloCore::VimeoJson {

// Runs a strict read; a value of the wrong form (DecodingError) gives none.
template <class F>
auto lenient(F&& read) -> decltype(read()) {
    try {
        return read();
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

// Absent or null: none. Throws DecodingError for a value of another JSON type.
const json::object* optionalObject(const json::object& object, std::string_view key);
const json::array* optionalArray(const json::object& object, std::string_view key);
// A text that is an absolute address; throws DecodingError for any other present value.
std::optional<boost::urls::url> optionalLink(const json::object& object, std::string_view key);
// A text read as a Vimeo date; a text that is no date gives none, another type throws.
std::optional<Timestamp> optionalDate(const json::object& object, std::string_view key);

// Each element decoded on its own; elements that fail (DecodingError) are dropped.
template <class Decode>
auto readableEntries(const json::array& elements, Decode&& decode) {
    std::vector<decltype(decode(std::declval<const json::value&>()))> items;
    for (const auto& element : elements) {
        try {
            items.push_back(decode(element));
        } catch (const DecodingError&) {}
    }
    return items;
}

// An ISO 8601 date and time as Vimeo writes it: "2024-05-01T12:30:00+00:00", with "Z" or an
// offset with or without ":", and an optional fraction of a second. None for any other text.
std::optional<Timestamp> vimeoDate(std::string_view text);

} // namespace QuarloCore::VimeoJson
