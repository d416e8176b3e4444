// The storage API's XML answers: listings, upload listings, delete results and the tags read
// from error answers. The keys a listing gives come back whole from the delete request written
// for them.
#include "foundation/bucket.h"
#include "fuzz_support.h"

#include <string>
#include <vector>

using namespace QuarloCore;

namespace {

// The keys of a delete request body, read as the storage reads it.
std::vector<std::string> deletedKeys(const std::string& body) {
    const Bytes bytes(body.begin(), body.end());
    const auto parsed = Bucket::xmlRoot(bytes, "Delete");
    std::vector<std::string> keys;
    for (const auto& object : Bucket::xmlChildren(parsed.root, "Object"))
        keys.push_back(Bucket::xmlChildText(object, "Key").value_or(""));
    return keys;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes answer = QuarloFuzz::bytes(data, size);
    Bucket::ListPage page;
    if (QuarloFuzz::accepted([&] { page = Bucket::parseListPage(answer); })) {
        for (const auto& object : page.objects) QUARLO_FUZZ_CHECK(!object.key.empty());
        if (page.nextToken) QUARLO_FUZZ_CHECK(!page.nextToken->empty());
        const std::vector<std::string> keys = Bucket::keys(page.objects);
        std::vector<std::string> read;
        QUARLO_FUZZ_CHECK(QuarloFuzz::accepted([&] { read = deletedKeys(Bucket::deleteRequestBody(keys)); }));
        QUARLO_FUZZ_CHECK(read == keys);
    }
    Bucket::UploadsPage uploads;
    if (QuarloFuzz::accepted([&] { uploads = Bucket::parseUploadsPage(answer); })) {
        for (const auto& listed : uploads.uploads)
            QUARLO_FUZZ_CHECK(!listed.upload.key.empty() && !listed.upload.uploadID.empty());
        if (uploads.next) QUARLO_FUZZ_CHECK(!uploads.next->first.empty());
    }
    (void)QuarloFuzz::accepted([&] { (void)Bucket::parseDeleteResult(answer); });
    const std::string_view text = QuarloFuzz::text(data, size);
    for (const char* tag : {"Code", "UploadId", "KeyCount"})
        if (const auto found = Bucket::tagText(text, tag)) QUARLO_FUZZ_CHECK(found->size() < size);
    return 0;
}
