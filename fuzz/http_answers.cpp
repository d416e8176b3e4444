// HTTP answers of any bytes, read by the HTTP client from a loopback server: a status line,
// header fields and a body of every framing, complete or cut short.
#include "platform/tasks.h"
#include "platform/url_session.h"
#include "support/raw_server.h"

#include "fuzz_support.h"

#include <mutex>

using namespace QuarloCore;

namespace {

std::mutex mutex;
std::string answer;

QuarloTest::RawServer& server() {
    static QuarloTest::RawServer server([](QuarloTest::RawConnection& connection) {
        if (!connection.readHead()) return;
        std::string bytes;
        {
            std::lock_guard lock(mutex);
            bytes = answer;
        }
        connection.send(bytes);
    });
    return server;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        std::lock_guard lock(mutex);
        answer.assign(QuarloFuzz::text(data, size));
    }
    UrlSessionOptions options;
    options.requestTimeout = std::chrono::seconds(5);
    const auto session = UrlSession::make(options);
    UrlRequest request;
    request.url = server().url("/answer");
    request.maxResponseBytes = 1 << 20;
    std::optional<UrlResponse> response;
    if (QuarloFuzz::accepted([&] { response = runBlocking(session->send(request)); })) {
        QUARLO_FUZZ_CHECK(response->status >= 100 && response->status <= 999);
        QUARLO_FUZZ_CHECK(response->body.size() <= size);
    }
    return 0;
}
