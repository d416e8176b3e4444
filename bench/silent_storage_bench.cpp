// The library window's read against a storage endpoint that accepts connections and never
// answers, with the sessions' own no-byte time-out: the seconds from the refresh to the
// failure the window names ("named_after_s") and the connections the server saw. The library
// tests check the same with a short time-out; this is the wait a user has.
#include "adapters/core_library_service.h"
#include "library/library_cache.h"
#include "library/library_model.h"
#include "stores/keychain_stores.h"
#include "support/app/event_loop.h"
#include "support/raw_server.h"

#include <benchmark/benchmark.h>
#include <boost/json.hpp>

#include <chrono>
#include <memory>

using namespace Quarlo;
namespace Core = QuarloCore;

namespace {

void BM_LibraryNamesAStorageThatNeverAnswers(benchmark::State& state) {
    MainThreadDispatcher::instance();
    QuarloTest::RawServer silent([](QuarloTest::RawConnection& connection) {
        if (connection.readHead())
            connection.drainUntilClosed(std::chrono::milliseconds(0), 1 << 20, std::chrono::seconds(120));
    });
    LiveEndpoints endpoints;
    endpoints.storage = Core::StorageEndpoint{"http", "127.0.0.1", silent.port(), false};
    const BucketAccess access{SiteSettings::fromJson(boost::json::value{{"account_id", "account"},
                                                                        {"bucket", "silent"},
                                                                        {"folder_path", "videos"},
                                                                        {"media_host", "media.example.com"},
                                                                        {"page_host", "watch.example.com"}}),
                              R2Credentials{"token-id", "key", "secret", std::nullopt}};
    auto service = std::make_shared<CoreLibraryService>(
        std::make_shared<CorePipeline>(endpoints), std::make_shared<Core::LibraryCache>(std::nullopt, std::nullopt));
    double seconds = 0;
    bool named = true;
    for (auto _ : state) {
        LibraryModel library(
            service, std::make_shared<InMemorySetupTokenStore>(), [access] { return access; }, [] {});
        bool ended = false;
        const auto started = std::chrono::steady_clock::now();
        library.refresh([&] { ended = true; });
        Testing::processUntil([&] { return ended; }, std::chrono::minutes(15));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        named = named && ended && library.refreshFailure() &&
                library.refreshFailure()->find("timed out") != std::string::npos;
    }
    state.counters["named_after_s"] = seconds / static_cast<double>(state.iterations());
    state.counters["named_as_time_out"] = named ? 1 : 0;
    state.counters["connections"] = static_cast<double>(silent.accepted()) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_LibraryNamesAStorageThatNeverAnswers)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
