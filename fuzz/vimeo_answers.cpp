// Answers of the Vimeo API: the account, videos, downloads and text tracks decoded leniently,
// and the error of an answer outside 200 to 299 with its rate-limit fields.
#include "fuzz_support.h"
#include "platform/json.h"
#include "vimeo/vimeo_api.h"
#include "vimeo/vimeo_json.h"
#include "vimeo/vimeo_text_track.h"
#include "vimeo/vimeo_video.h"

using namespace QuarloCore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = QuarloFuzz::text(data, size);
    UrlResponse response;
    response.status = 429;
    response.body.assign(data, data + size);
    response.headers.add("X-RateLimit-Reset", std::string(text.substr(0, 40)));
    (void)VimeoAPI::responseError(response, "/me/videos",
                                  std::chrono::system_clock::time_point(std::chrono::seconds(1'766'000'000)));

    std::optional<json::value> document;
    if (!QuarloFuzz::accepted([&] { document = parseJson(text); })) return 0;
    (void)QuarloFuzz::accepted([&] { (void)VimeoAccount::fromJson(*document); });
    (void)QuarloFuzz::accepted([&] { (void)VimeoVideo::fromJson(*document); });
    (void)QuarloFuzz::accepted([&] { (void)VimeoDownload::fromJson(*document); });
    (void)QuarloFuzz::accepted([&] { (void)VimeoTextTrack::fromJson(*document); });
    (void)QuarloFuzz::accepted([&] { (void)VimeoCurrentVideo::fromJson(*document); });
    if (document->is_object())
        if (const auto* list = document->get_object().if_contains("data"); list && list->is_array())
            (void)VimeoJson::readableEntries(list->get_array(),
                                             [](const json::value& element) { return VimeoVideo::fromJson(element); });
    return 0;
}
