// The XML of the storage API: reading answers and writing request bodies.
#include "foundation/bucket.h"
#include "foundation/open_upload_parts.h"
#include "foundation/quarlo_error.h"
#include "foundation/text_reading.h"
#include "foundation/xml_nesting.h"
#include "platform/date_format.h"

#include <algorithm>

namespace QuarloCore {

namespace {

std::string_view localName(const pugi::xml_node& node) {
    std::string_view name = node.name();
    const auto colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The character data inside `element`, at any depth, in document order. The walk goes down and
// back up the tree's own links without recursion, so an answer nested however deep cannot
// exhaust the stack.
void appendCharacters(const pugi::xml_node& element, std::string& text) {
    pugi::xml_node node = element.first_child();
    while (node) {
        if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) text += node.value();
        if (node.type() == pugi::node_element && node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (node != element && !node.next_sibling()) node = node.parent();
        if (node == element) break;
        node = node.next_sibling();
    }
}

} // namespace

Bucket::XmlDocument Bucket::xmlRoot(const Bytes& answer, std::string_view expectedName) {
    const auto text = [&] { return decodeUTF8Lossy(answer); };
    // An answer whose elements do not all close is refused before a tree of it is made: one of
    // elements that never close would take many times its size.
    if (!xmlNesting(std::string_view(reinterpret_cast<const char*>(answer.data()), answer.size())).closed)
        throw QuarloError::status(200, "response is not XML: " + text());
    auto document = std::make_shared<pugi::xml_document>();
    // Whitespace-only text is kept (a key may be a blank); no document type is read, so no
    // entity beyond the predefined ones and character references is ever expanded.
    const unsigned options = pugi::parse_default | pugi::parse_ws_pcdata;
    const auto result = document->load_buffer(answer.data(), answer.size(), options, pugi::encoding_utf8);
    if (!result) throw QuarloError::status(200, "response is not XML: " + text());
    const auto root = document->document_element();
    if (!root || localName(root) != expectedName) throw QuarloError::status(200, text());
    return {std::move(document), root};
}

std::vector<pugi::xml_node> Bucket::xmlChildren(pugi::xml_node element, std::string_view name) {
    std::vector<pugi::xml_node> children;
    for (const auto& child : element.children())
        if (child.type() == pugi::node_element && localName(child) == name) children.push_back(child);
    return children;
}

std::optional<std::string> Bucket::xmlChildText(pugi::xml_node element, std::string_view name) {
    for (const auto& child : element.children()) {
        if (child.type() != pugi::node_element || localName(child) != name) continue;
        std::string text;
        appendCharacters(child, text);
        return text;
    }
    return std::nullopt;
}

std::optional<std::string> Bucket::tagText(std::string_view text, std::string_view name) {
    const std::string open = "<" + std::string(name) + ">";
    const std::string close = "</" + std::string(name) + ">";
    const auto start = text.find(open);
    if (start == std::string_view::npos) return std::nullopt;
    const auto from = start + open.size();
    const auto end = text.find(close, from);
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(text.substr(from, end - from));
}

std::string Bucket::xmlEscaped(std::string_view text) {
    // Character by character: a mark combining with "&" or "<" must not hide it from escaping.
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&apos;"; break;
        // A reader turns a bare CR into LF, so a key holding one would name another key.
        case '\r': escaped += "&#13;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

std::vector<std::string> Bucket::keys(const std::vector<ListedObject>& objects) {
    std::vector<std::string> keys;
    keys.reserve(objects.size());
    for (const auto& object : objects) keys.push_back(object.key);
    return keys;
}

bool Bucket::keyLess(std::string_view a, std::string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

namespace {

// A listing's "LastModified" ("2026-01-02T03:04:05.000Z", or without the fraction); read by
// hand, as a listing holds one for every key.
std::optional<std::chrono::system_clock::time_point> listedTime(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const std::string_view t = *text;
    if (t.size() < 20 || t.back() != 'Z' || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':')
        return std::nullopt;
    const auto number = [&](std::size_t at, std::size_t length) -> std::optional<int> {
        int value = 0;
        for (std::size_t i = at; i < at + length; ++i) {
            if (t[i] < '0' || t[i] > '9') return std::nullopt;
            value = value * 10 + (t[i] - '0');
        }
        return value;
    };
    const auto year = number(0, 4), month = number(5, 2), day = number(8, 2);
    const auto hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    if (!year || !month || !day || !hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 60)
        return std::nullopt;
    int milliseconds = 0;
    if (t.size() > 20) {
        if (t[19] != '.' || t.size() == 21) return std::nullopt;
        const std::size_t digits = t.size() - 21;
        const auto fraction = number(20, std::min<std::size_t>(digits, 3));
        if (!fraction || (digits > 3 && !number(23, digits - 3))) return std::nullopt;
        milliseconds = *fraction * (digits == 1 ? 100 : digits == 2 ? 10 : 1);
    }
    const std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                                           std::chrono::day(static_cast<unsigned>(*day))};
    if (!date.ok()) return std::nullopt;
    return systemTime(std::chrono::sys_days(date) + std::chrono::hours(*hour) + std::chrono::minutes(*minute) +
                      std::chrono::seconds(*second) + std::chrono::milliseconds(milliseconds));
}

} // namespace

Bucket::ListPage Bucket::parseListPage(const Bytes& answer) {
    const auto parsed = xmlRoot(answer, "ListBucketResult");
    ListPage page;
    for (const auto& entry : xmlChildren(parsed.root, "Contents")) {
        const auto keyElements = xmlChildren(entry, "Key");
        if (keyElements.empty()) continue;
        std::string key;
        appendCharacters(keyElements.front(), key);
        if (key.empty()) continue;
        page.objects.push_back(
            ListedObject{std::move(key), xmlChildText(entry, "ETag"), listedTime(xmlChildText(entry, "LastModified"))});
    }
    if (xmlChildText(parsed.root, "IsTruncated") == "true") {
        auto token = xmlChildText(parsed.root, "NextContinuationToken");
        if (!token || token->empty())
            throw QuarloError::status(200, "truncated list response has no NextContinuationToken");
        page.nextToken = std::move(token);
    }
    return page;
}

Bucket::UploadsPage Bucket::parseUploadsPage(const Bytes& answer) {
    const auto parsed = xmlRoot(answer, "ListMultipartUploadsResult");
    UploadsPage page;
    for (const auto& entry : xmlChildren(parsed.root, "Upload")) {
        auto key = xmlChildText(entry, "Key");
        auto id = xmlChildText(entry, "UploadId");
        if (!key || !id || key->empty() || id->empty()) continue;
        ListedUpload listed{MultipartUpload{std::move(*key), std::move(*id)}, std::nullopt};
        if (const auto initiated = xmlChildText(entry, "Initiated")) listed.initiated = storageTime(*initiated);
        page.uploads.push_back(std::move(listed));
    }
    if (xmlChildText(parsed.root, "IsTruncated") == "true") {
        auto key = xmlChildText(parsed.root, "NextKeyMarker");
        auto id = xmlChildText(parsed.root, "NextUploadIdMarker");
        if (!key || key->empty()) throw QuarloError::status(200, "truncated upload listing has no NextKeyMarker");
        page.next = std::make_pair(std::move(*key), id.value_or(""));
    }
    return page;
}

std::vector<DeleteFailure> Bucket::parseDeleteResult(const Bytes& answer) {
    const auto parsed = xmlRoot(answer, "DeleteResult");
    std::vector<DeleteFailure> failures;
    for (const auto& error : xmlChildren(parsed.root, "Error")) {
        failures.push_back(DeleteFailure{xmlChildText(error, "Key").value_or(""),
                                         xmlChildText(error, "Code").value_or(""),
                                         xmlChildText(error, "Message").value_or("")});
    }
    return failures;
}

std::string Bucket::deleteRequestBody(const std::vector<std::string>& keys) {
    std::string body = R"(<?xml version="1.0" encoding="UTF-8"?><Delete><Quiet>true</Quiet>)";
    for (const auto& key : keys) body += "<Object><Key>" + xmlEscaped(key) + "</Key></Object>";
    body += "</Delete>";
    return body;
}

std::string Bucket::completeRequestBody(const std::vector<CompletedPart>& parts) {
    std::string body = "<CompleteMultipartUpload>";
    for (const auto& part : parts)
        body += "<Part><PartNumber>" + std::to_string(part.number) + "</PartNumber><ETag>\"" + part.etag +
                "\"</ETag></Part>";
    body += "</CompleteMultipartUpload>";
    return body;
}

} // namespace QuarloCore
