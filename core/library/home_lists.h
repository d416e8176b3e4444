// The home page's lists beside the catalogue: for each order of the home page, one file under
// "_quarlo/home/" from which the page Worker answers a page of cards or a search with a ranged
// read or two, written at each rebuild of the catalogue and naming the catalogue it lists.
//
// A file is a first line of JSON (compact, keys sorted), then the body: the list's lines, the
// table of the lines, the words of the titles and the lines that hold each word, parted by line
// breaks. Offsets count bytes from the body's first byte.
//   "catalog": the ETag of the catalogue it lists (without quotes);
//   "form": 3; "order": "newest", "oldest" or "title"; "page": the cards of one page;
//   "size", "public": the videos listed, and the public ones among them;
//   "lines", "table", "words", "postings": the bytes of the four parts of the body;
//   "pages": where each page of all videos begins, and last where the lines end;
//   "open": the same for the pages of the public videos alone (a page's range then holds the
//           unlisted lines between its public ones, which a reader for everybody leaves out);
//   "start", "number": the digits of a line's first byte in the table, and of a line's number
//           (from 0, in the list's order) in the postings;
//   "place", "held": the letters of a word's place in the postings and of its count of lines.
// A line: an empty field, folder, poster file name (or empty), duration in seconds (or -1),
// "u" (unlisted) or "p", title (its tabs and line breaks as spaces), parted by tabs.
// Numbers of the table and the postings are written in base 64 with the digits '0' (0) to 'o'
// (63), the most significant first; those of the words in base 26 with the letters 'A' (0) to 'Z'
// (25), which a word in lower case never holds. A set of lines is a digit for each six lines of
// the list, line k being the bit of value 2^(k % 6) of digit k / 6. The table holds for each line,
// in the list's order, where it begins (of "start" digits), then the set of the public lines. The
// words are the distinct runs of the titles in lower case between spaces, in the order of their
// bytes, a line each: the word, a tab, where its lines begin in the postings (in bytes, of "place"
// letters; for a word that one line holds, that line's number) and how many lines hold it (of
// "held" letters). The postings hold the lines of each word that more lines hold, in the words'
// order: as a set where that is shorter than their numbers (of "number" digits each, in the
// list's order), and otherwise as the numbers. A search's words hold no white space, so a
// word of a search is in a title when it is in one of the title's words: a search reads the table
// and the words, and the postings of the words it is in, and decodes only the lines it shows.
#pragma once

#include "foundation/bucket_types.h"
#include "foundation/retry.h"
#include "library/catalog.h"
#include "platform/coroutine.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>

namespace QuarloCore {

class Bucket;

struct HomeLists {
    enum class Order { newest, oldest, title };
    static constexpr std::array<Order, 3> orders{Order::newest, Order::oldest, Order::title};
    static constexpr int form = 3;
    static constexpr std::size_t pageSize = 60;

    static std::string toString(Order order);
    // "_quarlo/home/" + the order + ".txt".
    static std::string key(Order order);
    // Content type "text/plain; charset=utf-8", cache control "no-cache", no metadata.
    static const ObjectHeaders& objectHeaders();

    // The file of `order` for `catalog`, whose write was answered with `catalogETag`.
    static Bytes data(const Catalog& catalog, Order order, std::string_view catalogETag);

    // Writes the file of every order for `catalog`, written with `catalogETag`. Each is written on
    // the ETag of the file it replaces, taken before a look at the catalogue in place: when that
    // is no longer this one, a newer rebuild writes its own lists and this one leaves the file.
    // A refusal looks again, a few times, then throws QuarloError::conflict.
    static Async<void> write(std::shared_ptr<Bucket> bucket, const Catalog& catalog, std::string catalogETag,
                             RetryPolicy policy);
};

} // namespace QuarloCore
