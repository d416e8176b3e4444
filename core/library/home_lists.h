// The home page's lists beside the catalogue: for each order of the home page, one file under
// "_quarlo/home/" from which the page Worker answers a page of cards or a search with a ranged
// read or two, written at each rebuild of the catalogue and naming the catalogue it lists.
//
// A file is a first line of JSON (compact, keys sorted), then the body: the list's lines, a line
// break, and the search text. Offsets count bytes from the body's first byte.
//   "catalog": the ETag of the catalogue it lists (without quotes);
//   "form": 1; "order": "newest", "oldest" or "title"; "page": the cards of one page;
//   "size", "public": the videos listed, and the public ones among them;
//   "lines": the bytes of the lines, which come first in the body;
//   "pages": where each page of all videos begins, and last where the lines end;
//   "open": the same for the pages of the public videos alone (a page's range then holds the
//           unlisted lines between its public ones, which a reader for everybody leaves out).
// A line: an empty field, folder, poster file name (or empty), duration in seconds (or -1),
// "u" (unlisted) or "p", title (its tabs and line breaks as spaces), parted by tabs. The search
// text has a line for each of them, in the same order: the title in lower case, "u" or "p", and
// where the line begins, parted by tabs (a search's words hold no white space, so they match in
// the title alone), so that a search looks through one compact text and decodes only the lines
// it shows.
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
    static constexpr int form = 1;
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
