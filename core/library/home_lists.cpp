#include "library/home_lists.h"

#include "foundation/bucket.h"
#include "foundation/quarlo_error.h"
#include "foundation/site_folder.h"
#include "library/iso8601_style.h"
#include "platform/json.h"
#include "platform/unicode.h"

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

namespace QuarloCore {

namespace {

// Refused writes of one list before the refusal is the rebuild's failure.
constexpr int maxListRefusals = 5;

std::string withoutQuotes(std::string_view etag) {
    if (etag.size() >= 2 && etag.front() == '"' && etag.back() == '"') etag = etag.substr(1, etag.size() - 2);
    return std::string(etag);
}

// A title as a line holds it: its tabs and line breaks are spaces.
std::string lineTitle(std::string title) {
    std::replace_if(
        title.begin(), title.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
    return title;
}

struct Listed {
    const Catalog::Entry* entry;
    std::string title;
    std::optional<std::string> created;
};

// The home page's order: by creation date (undated last), then folder; or by title, case and
// accents ignored and numbers by their value, then folder.
void sortListed(std::vector<Listed>& listed, HomeLists::Order order) {
    const auto byFolder = [](const Listed& a, const Listed& b) { return a.entry->folder < b.entry->folder; };
    if (order == HomeLists::Order::title) {
        std::stable_sort(listed.begin(), listed.end(), [&](const Listed& a, const Listed& b) {
            const int c = baseLetterCompare(a.title, b.title, "en");
            return c != 0 ? c < 0 : byFolder(a, b);
        });
        return;
    }
    const bool newest = order == HomeLists::Order::newest;
    std::stable_sort(listed.begin(), listed.end(), [&](const Listed& a, const Listed& b) {
        if (a.created.has_value() != b.created.has_value()) return a.created.has_value();
        if (a.created && *a.created != *b.created) return newest ? *a.created > *b.created : *a.created < *b.created;
        return byFolder(a, b);
    });
}

// Numbers of the table and the postings are written in base 64, a digit being the character of
// code '0' + its value ('0' to 'o'); the words' places and counts in base 26 with the letters 'A'
// (0) to 'Z' (25), which a word in lower case never holds, so that a search's word is never found
// in them. The most significant digit first.
struct Numerals {
    std::size_t base;
    char zero;

    int width(std::size_t value) const {
        int width = 1;
        for (; value >= base; value /= base) ++width;
        return width;
    }

    void append(std::string& text, std::size_t value, int width) const {
        const std::size_t at = text.size();
        text.append(static_cast<std::size_t>(width), zero);
        for (std::size_t k = text.size(); k > at; value /= base) text[--k] = static_cast<char>(zero + value % base);
    }
};
constexpr Numerals digits{64, '0'}, letters{26, 'A'};

// The lines `holding` (numbers from 0) as a set of `units` digits, six lines a digit: line k is
// the bit of value 2^(k % 6) of digit k / 6.
void appendSet(std::string& text, const std::vector<std::size_t>& holding, std::size_t units) {
    const std::size_t at = text.size();
    text.append(units, '\0');
    for (const std::size_t k : holding) text[at + k / 6] = static_cast<char>(text[at + k / 6] | (1 << (k % 6)));
    for (std::size_t j = at; j < text.size(); ++j) text[j] = static_cast<char>('0' + text[j]);
}

std::string line(const Listed& listed) {
    const auto& entry = *listed.entry;
    const std::string duration = entry.duration ? writeJson(json::value(*entry.duration)) : "-1";
    return "\t" + entry.folder + "\t" + entry.poster.value_or("") + "\t" + duration + "\t" +
           (entry.visibility == VideoVisibility::unlisted ? "u" : "p") + "\t" + listed.title;
}

} // namespace

std::string HomeLists::toString(Order order) {
    switch (order) {
    case Order::newest: return "newest";
    case Order::oldest: return "oldest";
    case Order::title: return "title";
    }
    return "newest";
}

std::string HomeLists::key(Order order) { return SiteFolder::key("home/" + toString(order) + ".txt"); }

const ObjectHeaders& HomeLists::objectHeaders() {
    static const ObjectHeaders headers{"text/plain; charset=utf-8", "no-cache", {}};
    return headers;
}

Bytes HomeLists::data(const Catalog& catalog, Order order, std::string_view catalogETag) {
    std::vector<Listed> listed;
    listed.reserve(catalog.entries.size());
    for (const auto& entry : catalog.entries) {
        std::optional<std::string> created;
        if (entry.created) created = iso8601Style().format(*entry.created);
        // The title as the page Worker shows it: trimmed, or the folder's name when that leaves none.
        const std::string_view shown = trimScriptWhiteSpace(entry.title);
        listed.push_back({&entry, lineTitle(std::string(shown.empty() ? std::string_view(entry.folder) : shown)),
                          std::move(created)});
    }
    sortListed(listed, order);

    std::string lines;
    json::array pages, open;
    std::size_t publicCount = 0;
    std::vector<std::size_t> starts;
    starts.reserve(listed.size());
    // The lines whose title holds each word, in the list's order; a word is a title's text between
    // spaces, in lower case.
    std::map<std::string, std::vector<std::size_t>, std::less<>> words;
    for (std::size_t k = 0; k < listed.size(); ++k) {
        if (k > 0) lines += '\n';
        if (k % pageSize == 0) pages.push_back(lines.size());
        if (listed[k].entry->visibility != VideoVisibility::unlisted && publicCount++ % pageSize == 0)
            open.push_back(lines.size());
        starts.push_back(lines.size());
        lines += line(listed[k]);
        const std::string lowered = lowercasedInContext(listed[k].title);
        for (std::size_t from = 0; from < lowered.size();) {
            const std::size_t space = std::min(lowered.find(' ', from), lowered.size());
            if (space > from) {
                auto& holding = words[lowered.substr(from, space - from)];
                if (holding.empty() || holding.back() != k) holding.push_back(k);
            }
            from = space + 1;
        }
    }
    pages.push_back(lines.size());
    open.push_back(lines.size());

    const int startWidth = digits.width(lines.size());
    const int numberWidth = digits.width(listed.empty() ? 0 : listed.size() - 1);
    const std::size_t units = (listed.size() + 5) / 6;
    std::string table, dictionary, postings;
    std::vector<std::size_t> publicLines;
    for (std::size_t k = 0; k < listed.size(); ++k) {
        digits.append(table, starts[k], startWidth);
        if (listed[k].entry->visibility != VideoVisibility::unlisted) publicLines.push_back(k);
    }
    appendSet(table, publicLines, units);
    // A word's lines are a set where that is shorter than their numbers; a word of one line has
    // that line in place of its postings.
    std::vector<std::size_t> places;
    places.reserve(words.size());
    std::size_t mostHeld = 1;
    for (const auto& [word, holding] : words) {
        mostHeld = std::max(mostHeld, holding.size());
        if (holding.size() == 1) {
            places.push_back(holding.front());
            continue;
        }
        places.push_back(postings.size());
        if (holding.size() * static_cast<std::size_t>(numberWidth) > units)
            appendSet(postings, holding, units);
        else
            for (const std::size_t k : holding) digits.append(postings, k, numberWidth);
    }
    const int placeWidth = letters.width(std::max(postings.size(), listed.size()));
    const int heldWidth = letters.width(mostHeld);
    std::size_t w = 0;
    for (const auto& [word, holding] : words) {
        if (!dictionary.empty()) dictionary += '\n';
        dictionary += word + '\t';
        letters.append(dictionary, places[w++], placeWidth);
        letters.append(dictionary, holding.size(), heldWidth);
    }
    const json::object header{
        {"catalog", withoutQuotes(catalogETag)},
        {"form", form},
        {"held", heldWidth},
        {"lines", lines.size()},
        {"number", numberWidth},
        {"open", std::move(open)},
        {"order", toString(order)},
        {"page", pageSize},
        {"pages", std::move(pages)},
        {"place", placeWidth},
        {"postings", postings.size()},
        {"public", publicCount},
        {"size", listed.size()},
        {"start", startWidth},
        {"table", table.size()},
        {"words", dictionary.size()},
    };
    const std::string text = writeJson(header) + "\n" + lines + "\n" + table + "\n" + dictionary + "\n" + postings;
    return Bytes(text.begin(), text.end());
}

Async<void> HomeLists::write(std::shared_ptr<Bucket> bucket, const Catalog& catalog, std::string catalogETag,
                             RetryPolicy policy) {
    const std::string written = withoutQuotes(catalogETag);
    for (const Order order : orders) {
        const std::string listKey = key(order);
        const Bytes bytes = data(catalog, order, written);
        for (int refusals = 0;; ++refusals) {
            // The list this write replaces, taken before the catalogue in place is looked at: a list
            // of a newer catalogue written after that look refuses this write.
            const auto etag = co_await withRetries(policy, [&] { return bucket->objectETag(listKey); });
            const auto current = co_await withRetries(policy, [&] { return bucket->objectETag(Catalog::key()); });
            if (!current || withoutQuotes(*current) != written) co_return;
            const WriteCondition condition = etag ? WriteCondition::unchanged(*etag) : WriteCondition::absent();
            std::exception_ptr failure;
            try {
                co_await withRetries(policy, [&]() -> Async<void> {
                    co_await bucket->putObject(listKey, RequestBody(bytes), objectHeaders(), condition);
                });
                break;
            } catch (...) {
                failure = std::current_exception();
            }
            if (!QuarloError::caseOf<QuarloError::Conflict>(failure) || refusals == maxListRefusals)
                std::rethrow_exception(failure);
        }
    }
}

} // namespace QuarloCore
