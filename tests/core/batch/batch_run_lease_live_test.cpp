// The batch-run lease between two computers on one bucket on moto, with clocks moved by hand:
// each judges the other's record by what it saw over its own continuous clock.
#include "batch/batch_run_lease.h"
#include "foundation/bucket.h"
#include "foundation/quarlo_error.h"
#include "platform/log.h"
#include "support/boot_record.h"
#include "support/fault_proxy.h"
#include "support/manual_clock.h"
#include "support/media_host.h"
#include "support/moto_server.h"
#include "support/stand_in_server.h"
#include "support/thrown_error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <sys/wait.h>
#include <unistd.h>

using namespace QuarloCore;
using namespace std::chrono_literals;
using QuarloTest::FaultProxy;
using QuarloTest::ManualClock;
using QuarloTest::MotoServer;
using QuarloTest::thrownQuarloError;

namespace {

Timestamp start() { return *iso8601Style().parse("2026-03-01T09:30:00Z"); }

// One computer's view of the site: its own bucket client and clock.
struct Computer {
    explicit Computer(const std::string& bucketName, std::string name) : name(std::move(name)), clock(start()) {
        UploadOptions options;
        options.maxRetries = 0;
        library = Library(Destination(QuarloTest::bucketOnMoto(bucketName), ""), options);
    }

    BatchRunLease acquire(BatchRunKind kind = BatchRunKind::bulkUpload,
                          std::optional<FolderClaimMark> holder = std::nullopt) {
        return runBlocking([&]() -> Async<BatchRunLease> {
            co_return co_await BatchRunLease::acquire(kind, name, library, clock.leaseClock(), holder);
        });
    }

    std::string name;
    ManualClock clock;
    Library library;
};

class BatchRunLeaseTest : public ::testing::Test {
protected:
    BatchRunLeaseTest()
        : bucketName(MotoServer::shared().newBucket()), studio(bucketName, "Studio"), laptop(bucketName, "Laptop") {}

    std::shared_ptr<Bucket> bucket() const { return studio.library.destination.bucket; }

    std::optional<TaggedObject> stored() {
        return runBlocking([&]() -> Async<std::optional<TaggedObject>> {
            co_return co_await bucket()->getTaggedObject(BatchRunRecord::key());
        });
    }
    void put(const Bytes& data) {
        runBlocking([&]() -> Async<void> {
            co_await bucket()->putObject(BatchRunRecord::key(), RequestBody(data), BatchRunRecord::objectHeaders());
        });
    }
    // The record that holds the site as the computer sees it now.
    std::optional<BatchRunRecord> current(const Computer& computer) {
        return runBlocking([&]() -> Async<std::optional<BatchRunRecord>> {
            const LeaseClock clock = computer.clock.leaseClock();
            co_return co_await BatchRunRecord::current(bucket(), clock.sightings, clock.continuousNow());
        });
    }
    std::optional<BatchRunRecord> storedRecord() {
        const auto object = stored();
        if (!object) return std::nullopt;
        return BatchRunRecord::decode(object->data);
    }
    static void renewOnce(BatchRunLease& lease) {
        runBlocking([&]() -> Async<void> { co_await lease.renewOnce(); });
    }
    static void release(const Library& library, const std::string& id) {
        runBlocking([&]() -> Async<void> { co_await BatchRunLease::release(library, id); });
    }

    std::string bucketName;
    Computer studio;
    Computer laptop;
};

TEST_F(BatchRunLeaseTest, TheFirstAcquiresAndTheSecondSeesWhoHoldsItUntilItGoesStale) {
    const BatchRunLease lease = studio.acquire(BatchRunKind::vimeoSync);
    EXPECT_EQ(lease.record.kind, BatchRunKind::vimeoSync);
    EXPECT_EQ(lease.record.computerName, "Studio");
    EXPECT_EQ(lease.record.updated, start());
    EXPECT_EQ(lease.record.id.size(), 36u);
    const auto object = stored();
    ASSERT_TRUE(object);
    EXPECT_EQ(lease.etag, object->etag);
    EXPECT_EQ(BatchRunRecord::decode(object->data), lease.record);
    // The bucket's own times say the record was written just now.
    const auto read = runBlocking(BatchRunRecord::read(bucket()));
    ASSERT_TRUE(read && read->bucketAge);
    EXPECT_LT(*read->bucketAge, 60s);

    EXPECT_EQ(current(laptop), lease.record);
    laptop.clock.advance(299s);
    EXPECT_EQ(current(laptop), lease.record);
    const auto refused = thrownQuarloError([&] { laptop.acquire(); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, QuarloError::batchRunInProgress(BatchRunKind::vimeoSync, "Studio"));
    EXPECT_EQ(
        refused->description(),
        "\u201CStudio\u201D is running a Vimeo sync on this site. Start this run when that run ends. If that computer "
        "stopped, you can start this run after about 5 minutes.");
    EXPECT_EQ(stored()->etag, lease.etag);

    // The holder stopped renewing: once the laptop saw the record unchanged for the lease time,
    // it takes the site over. A computer that never saw it before waits its own five minutes.
    Computer newcomer(bucketName, "Newcomer");
    EXPECT_EQ(current(newcomer), lease.record);
    laptop.clock.advance(1s);
    EXPECT_EQ(current(laptop), std::nullopt);
    const BatchRunLease takeover = laptop.acquire();
    EXPECT_NE(takeover.record.id, lease.record.id);
    EXPECT_EQ(takeover.record.computerName, "Laptop");
    EXPECT_EQ(storedRecord(), takeover.record);

    // The first one learns it at its next renewal, and its release changes nothing.
    BatchRunLease old = lease;
    const auto lost = thrownQuarloError([&] { renewOnce(old); });
    ASSERT_TRUE(lost);
    EXPECT_EQ(*lost, QuarloError::batchRunLost());
    release(studio.library, lease.record.id);
    EXPECT_EQ(storedRecord(), takeover.record);
}

// The writer's wall clock plays no part: a run whose computer's clock is far off keeps the site
// while it renews.
TEST_F(BatchRunLeaseTest, ARunWhoseClockIsTenMinutesOffKeepsTheSiteWhileItRenews) {
    const std::pair<const char*, std::chrono::minutes> offsets[] = {{"behind", -10min}, {"ahead", 10min}};
    for (const auto& [name, offset] : offsets) {
        Computer writer(bucketName, "Studio");
        Computer reader(bucketName, "Laptop");
        writer.clock.shiftWall(offset);
        BatchRunLease lease = writer.acquire();
        for (int minute = 0; minute < 8; ++minute) {
            const auto refused = thrownQuarloError([&] { reader.acquire(); });
            ASSERT_TRUE(refused) << name << " minute " << minute;
            EXPECT_EQ(*refused, QuarloError::batchRunInProgress(BatchRunKind::bulkUpload, "Studio")) << name;
            writer.clock.advance(60s);
            reader.clock.advance(60s);
            renewOnce(lease);
        }
        EXPECT_EQ(storedRecord(), lease.record) << name;
        // It stops renewing: five minutes of the reader's later, the site is the reader's.
        EXPECT_TRUE(thrownQuarloError([&] { reader.acquire(); })) << name;
        reader.clock.advance(300s);
        const BatchRunLease takeover = reader.acquire();
        EXPECT_EQ(storedRecord(), takeover.record) << name;
        runBlocking([&]() -> Async<void> { co_await bucket()->deleteObject(BatchRunRecord::key()); });
    }
}

TEST_F(BatchRunLeaseTest, RenewalKeepsTheSiteAndReleaseFreesIt) {
    BatchRunLease lease = studio.acquire();
    const std::string firstETag = lease.etag;
    EXPECT_TRUE(thrownQuarloError([&] { laptop.acquire(); }));
    studio.clock.advance(250s);
    laptop.clock.advance(250s);
    renewOnce(lease);
    EXPECT_EQ(lease.record.updated, start() + 250s);
    EXPECT_NE(lease.etag, firstETag);
    EXPECT_EQ(lease.etag, stored()->etag);

    // The laptop has seen the renewed record only now: it counts from here.
    EXPECT_TRUE(thrownQuarloError([&] { laptop.acquire(); }));
    laptop.clock.advance(299s);
    EXPECT_TRUE(thrownQuarloError([&] { laptop.acquire(); }));

    release(studio.library, lease.record.id);
    const auto released = storedRecord();
    ASSERT_TRUE(released);
    EXPECT_EQ(*released, lease.record.releasedRecord());
    EXPECT_EQ(current(laptop), std::nullopt);
    const BatchRunLease next = laptop.acquire();
    EXPECT_EQ(next.record.computerName, "Laptop");
    // Releasing again, a record of another run, changes nothing.
    release(studio.library, lease.record.id);
    EXPECT_EQ(storedRecord(), next.record);
    // A released record is the site's to take at once, and its run's renewal has lost it.
    release(laptop.library, next.record.id);
    BatchRunLease old = next;
    EXPECT_EQ(thrownQuarloError([&] { renewOnce(old); }), QuarloError::batchRunLost());
    EXPECT_EQ(studio.acquire().record.computerName, "Studio");
}

// A run of this computer that was killed, or ended without its release (in this boot or in an
// earlier one it recorded), renews nothing any more: its record frees the site at once. A live
// run's, a boot's this computer never had (a copy of its disk), another computer's or an older
// version's record holds it until it goes stale.
TEST_F(BatchRunLeaseTest, ARecordOfARunOfThisComputerThatEndedFreesTheSiteAtOnce) {
    const QuarloTest::ScopedBootRecord boots({"0a1b2c3d-0000-4000-8000-000000000000"});
    FolderClaimMark ended = [] {
        const LiveFolderClaim claim;
        return claim.mark();
    }();
    FolderClaimMark earlierBoot = ended;
    earlierBoot.boot = "0a1b2c3d-0000-4000-8000-000000000000";
    // A boot this computer never had: a machine cloned from it, which shares its machine id.
    FolderClaimMark clone = ended;
    clone.boot = "0a1b2c3d-1111-4000-8000-000000000000";
    FolderClaimMark killed = ended;
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    killed.processID = child;
    const LiveFolderClaim running;
    const FolderClaimMark otherComputer{"0123456789abcdef0123456789abcdef", ended.boot, ended.processID,
                                        ended.processStart, "upload-1"};
    const std::pair<std::optional<FolderClaimMark>, bool> cases[] = {
        {ended, true},          {earlierBoot, true},   {killed, true}, {running.mark(), false},
        {otherComputer, false}, {std::nullopt, false}, {clone, false},
    };
    for (const auto& [holder, free] : cases) {
        const std::string name = holder ? holder->text() : "no holder";
        const BatchRunLease earlier = laptop.acquire(BatchRunKind::bulkUpload, holder);
        EXPECT_EQ(storedRecord()->holder, holder ? std::optional<std::string>(holder->text()) : std::nullopt) << name;
        if (free) {
            EXPECT_EQ(studio.acquire().record, storedRecord()) << name;
            EXPECT_EQ(storedRecord()->computerName, "Studio") << name;
        } else {
            EXPECT_EQ(thrownQuarloError([&] { studio.acquire(); }),
                      QuarloError::batchRunInProgress(BatchRunKind::bulkUpload, "Laptop"))
                << name;
            EXPECT_EQ(storedRecord(), earlier.record) << name;
        }
        runBlocking([&]() -> Async<void> { co_await bucket()->deleteObject(BatchRunRecord::key()); });
    }
    // A renewal keeps the holder.
    BatchRunLease lease = laptop.acquire(BatchRunKind::bulkUpload, running.mark());
    laptop.clock.advance(60s);
    renewOnce(lease);
    EXPECT_EQ(storedRecord()->holder, std::optional<std::string>(running.mark().text()));
}

TEST_F(BatchRunLeaseTest, ARefusedRenewalOfItsOwnRecordAdoptsTheNewETag) {
    BatchRunLease lease = studio.acquire();
    BatchRunRecord rewritten = lease.record;
    rewritten.updated += 10s;
    put(rewritten.jsonData());
    const std::string newETag = stored()->etag;
    ASSERT_NE(newETag, lease.etag);

    const BatchRunRecord before = lease.record;
    renewOnce(lease);
    EXPECT_EQ(lease.etag, newETag);
    EXPECT_EQ(lease.record, before);

    studio.clock.advance(60s);
    renewOnce(lease);
    EXPECT_EQ(BatchRunRecord::decode(stored()->data).updated, start() + 60s);
}

TEST_F(BatchRunLeaseTest, ARenewalAfterTheRecordWentOrCannotBeReadLosesTheSite) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"deleted", std::nullopt},
        {"unreadable", std::string("{\"version\":1}")},
        {"another version", std::string("{\"version\":2}")},
    };
    for (const auto& [name, replacement] : cases) {
        BatchRunLease lease = studio.acquire();
        if (replacement)
            put(Bytes(replacement->begin(), replacement->end()));
        else
            runBlocking([&]() -> Async<void> { co_await bucket()->deleteObject(BatchRunRecord::key()); });
        const auto lost = thrownQuarloError([&] { renewOnce(lease); });
        ASSERT_TRUE(lost) << name;
        EXPECT_EQ(*lost, QuarloError::batchRunLost()) << name << ": " << lost->description();
        runBlocking([&]() -> Async<void> { co_await bucket()->deleteObject(BatchRunRecord::key()); });
    }
}

TEST_F(BatchRunLeaseTest, AcquiringRefusesARecordItCannotRead) {
    put(Bytes{'{', '"', 'v', 'e', 'r', 's', 'i', 'o', 'n', '"', ':', '2', '}'});
    const auto error = thrownQuarloError([&] { studio.acquire(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(),
              "A different version of Quarlo has a batch run on this site. Update Quarlo, then start this run again.");
    EXPECT_TRUE(thrownQuarloError([&] { current(studio); }));
    // Release leaves it alone.
    release(studio.library, "whatever");
    EXPECT_TRUE(stored());
}

// Renewal as a task: every interval, until the lease is lost or the task is cancelled.
TEST_F(BatchRunLeaseTest, RenewsEveryIntervalUntilAnotherRunTakesTheSite) {
    const BatchRunLease lease = studio.acquire();
    studio.clock.onSleep([&](int number) -> Async<void> {
        if (number == 3) {
            // Another computer replaced the record meanwhile.
            BatchRunRecord other{"OTHER", BatchRunKind::bulkUpload, "Laptop", studio.clock.now()};
            co_await bucket()->putObject(BatchRunRecord::key(), RequestBody(other.jsonData()),
                                         BatchRunRecord::objectHeaders());
        }
    });
    const auto lost = thrownQuarloError([&] { runBlocking([&]() -> Async<void> { co_await lease.renew(60s); }); });
    ASSERT_TRUE(lost);
    EXPECT_EQ(*lost, QuarloError::batchRunLost());
    EXPECT_EQ(studio.clock.sleeps(), (std::vector<ManualClock::Duration>{60s, 60s, 60s}));
    // The two renewals before the takeover moved "updated" on; the lease value itself is unchanged.
    EXPECT_EQ(lease.record.updated, start());
}

TEST_F(BatchRunLeaseTest, RenewalEndsWhenCancelledAndLogsFailuresWithoutStopping) {
    Log::Capture log;
    BatchRunLease lease = studio.acquire();
    // A lease whose bucket cannot be reached: each renewal fails and is logged.
    UploadOptions options;
    options.maxRetries = 0;
    auto& moto = MotoServer::shared();
    auto unreachable = std::make_shared<Bucket>(BucketLocation{"account", bucketName},
                                                S3Credentials{moto.accessKeyID(), moto.secretAccessKey()}, 32,
                                                UrlSessionOptions{}, StorageEndpoint{"http", "127.0.0.1", 1, false});
    lease.library = Library(Destination(unreachable, ""), options);

    std::promise<void> waiting;
    studio.clock.onSleep([&](int number) -> Async<void> {
        if (number == 3) {
            waiting.set_value();
            co_await QuarloCore::sleep(1h);
        }
    });
    std::promise<Outcome<void>> ended;
    const TaskHandle task =
        spawn<void>(lease.renew(60s), [&](Outcome<void> outcome) { ended.set_value(std::move(outcome)); });
    waiting.get_future().wait();
    task.cancel();
    const Outcome<void> outcome = ended.get_future().get();
    EXPECT_TRUE(outcome.cancelled());

    const auto lines = log.texts("upload");
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& line : lines) EXPECT_EQ(line.rfind("The record of the batch run did not update: ", 0), 0u) << line;
    EXPECT_EQ(studio.clock.sleeps().size(), 3u);
}

TEST_F(BatchRunLeaseTest, AReleaseThatCannotReachTheBucketIsLogged) {
    Log::Capture log;
    auto& moto = MotoServer::shared();
    UploadOptions options;
    options.maxRetries = 1;
    options.retryDelay = 1ms;
    auto unreachable = std::make_shared<Bucket>(BucketLocation{"account", bucketName},
                                                S3Credentials{moto.accessKeyID(), moto.secretAccessKey()}, 32,
                                                UrlSessionOptions{}, StorageEndpoint{"http", "127.0.0.1", 1, false});
    ManualClock clock(start());
    runBlocking([&]() -> Async<void> {
        co_await BatchRunLease::release(Library(Destination(unreachable, ""), options), "id", clock.leaseClock());
    });
    const auto lines = log.texts("upload");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("The record of the batch run was not deleted: ", 0), 0u) << lines[0];
    // The failure was retried once, after twice the base delay.
    EXPECT_EQ(clock.sleeps(), (std::vector<ManualClock::Duration>{2ms}));
}

// The run's writes after a pause: within the write window they go at once; past it the lease
// is renewed first; once it is lost nothing more is written.
TEST_F(BatchRunLeaseTest, AWriteAfterALongPauseRenewsFirstAndAfterALossIsNeverSent) {
    auto guard = std::make_shared<BatchRunLeaseGuard>(studio.acquire());
    const auto guarded = BatchRunLeaseGuard::guardedBucket(guard, *bucket());
    const auto put = [&](const std::string& key) {
        const std::string text = "data";
        runBlocking([&]() -> Async<void> {
            co_await guarded->putObject(key, RequestBody(Bytes(text.begin(), text.end())),
                                        ObjectHeaders::noCacheJSON());
        });
    };
    const auto exists = [&](const std::string& key) {
        return runBlocking([&]() -> Async<bool> { co_return co_await bucket()->objectExists(key); });
    };
    const std::string first = stored()->etag;
    studio.clock.advance(100s);
    put("videos/a/1.mp4");
    EXPECT_EQ(stored()->etag, first);

    // The computer slept: the renewal timer has not fired, but the write renews first.
    studio.clock.advance(BatchRunLeaseGuard::writeWindow);
    put("videos/a/2.mp4");
    EXPECT_NE(stored()->etag, first);
    EXPECT_EQ(storedRecord()->updated, start() + 100s + BatchRunLeaseGuard::writeWindow);
    EXPECT_TRUE(exists("videos/a/2.mp4"));

    // Another computer took the site over meanwhile: the write learns it and is not sent.
    BatchRunRecord other{"OTHER", BatchRunKind::bulkUpload, "Laptop", start()};
    runBlocking([&]() -> Async<void> {
        co_await bucket()->putObject(BatchRunRecord::key(), RequestBody(other.jsonData()),
                                     BatchRunRecord::objectHeaders());
    });
    studio.clock.advance(BatchRunLeaseGuard::writeWindow + 1s);
    for (const char* key : {"videos/row-two/v_360/001.mp4", "videos/row-two/manifest.mpd"}) {
        EXPECT_EQ(thrownQuarloError([&] { put(key); }), QuarloError::batchRunLost()) << key;
        EXPECT_FALSE(exists(key)) << key;
    }
    EXPECT_EQ(thrownQuarloError(
                  [&] { runBlocking([&]() -> Async<void> { co_await guarded->deleteObject("videos/a/1.mp4"); }); }),
              QuarloError::batchRunLost());
    EXPECT_TRUE(exists("videos/a/1.mp4"));
    EXPECT_TRUE(guard->lost());
    EXPECT_EQ(storedRecord(), other);
    // Reads still pass.
    EXPECT_TRUE(
        runBlocking([&]() -> Async<std::optional<Bytes>> { co_return co_await guarded->getObject("videos/a/1.mp4"); }));
}

// The bucket's own times of a record that this computer never saw before: written ten minutes
// before the answer, it is stale at once; one minute before, it is live. Its "updated" (just
// now by this computer's clock) plays no part.
TEST(BatchRunLeaseStandIn, JudgesARecordSeenFirstByTheBucketsTimeOfItsLastWrite) {
    const std::pair<const char*, bool> cases[] = {{"Sun, 01 Mar 2026 09:20:00 GMT", true},
                                                  {"Sun, 01 Mar 2026 09:29:00 GMT", false}};
    for (const auto& [lastModified, stale] : cases) {
        QuarloTest::StandInServer server;
        const BatchRunRecord other{"OTHER", BatchRunKind::bulkUpload, "Studio", start()};
        const Bytes body = other.jsonData();
        server.route("GET", "/b/_quarlo/batch-run.json",
                     [&, lastModified = std::string(lastModified)](const QuarloTest::RecordedRequest&) {
                         return QuarloTest::StandInResponse{200,
                                                            {{"ETag", "\"old\""},
                                                             {"Last-Modified", lastModified},
                                                             {"Date", "Sun, 01 Mar 2026 09:30:00 GMT"},
                                                             {"Content-Type", "application/json"}},
                                                            std::string(body.begin(), body.end())};
                     });
        server.route("PUT", "/b/_quarlo/batch-run.json", [](const QuarloTest::RecordedRequest&) {
            return QuarloTest::StandInResponse{200, {{"ETag", "\"new\""}}, ""};
        });
        UploadOptions options;
        options.maxRetries = 0;
        const Library library(
            Destination(std::make_shared<Bucket>(
                            BucketLocation{"account", "b"}, S3Credentials{"id", "secret"}, 32, UrlSessionOptions{},
                            StorageEndpoint{"http", "127.0.0.1", static_cast<std::uint16_t>(server.port()), false}),
                        ""),
            options);
        ManualClock clock(start());
        const auto acquire = [&] {
            return runBlocking([&]() -> Async<BatchRunLease> {
                co_return co_await BatchRunLease::acquire(BatchRunKind::bulkUpload, "Laptop", library,
                                                          clock.leaseClock());
            });
        };
        if (stale)
            EXPECT_EQ(acquire().etag, "\"new\"") << lastModified;
        else
            EXPECT_EQ(thrownQuarloError(acquire), QuarloError::batchRunInProgress(BatchRunKind::bulkUpload, "Studio"));
        std::vector<std::string> puts;
        for (const auto& request : server.requests())
            if (request.method == "PUT") puts.push_back(request.header("if-match").value_or("none"));
        EXPECT_EQ(puts, stale ? std::vector<std::string>{"\"old\""} : std::vector<std::string>{}) << lastModified;
    }
}

// Acquisitions whose requests pass a proxy that answers some of them itself.
class BatchRunLeaseRaceTest : public BatchRunLeaseTest {
protected:
    BatchRunLeaseRaceTest() : proxy(MotoServer::shared().host(), MotoServer::shared().port()) {
        auto& moto = MotoServer::shared();
        UploadOptions options;
        options.maxRetries = 2;
        options.retryDelay = 1ms;
        auto viaProxy = std::make_shared<Bucket>(
            BucketLocation{"account", bucketName}, S3Credentials{moto.accessKeyID(), moto.secretAccessKey()}, 32,
            UrlSessionOptions{}, StorageEndpoint{"http", "127.0.0.1", static_cast<std::uint16_t>(proxy.port()), false});
        laptop.library = Library(Destination(viaProxy, ""), options);
    }
    // Closes the laptop's connections before the proxy stops, which would wait for them.
    ~BatchRunLeaseRaceTest() override { laptop.library = Library(); }

    // The methods and statuses of the requests the proxy saw.
    std::vector<std::pair<std::string, int>> seen() const {
        std::vector<std::pair<std::string, int>> result;
        for (const auto& request : proxy.requests()) result.emplace_back(request.method, request.status);
        return result;
    }
    // Selects the first `count` requests of the method.
    static FaultProxy::Selector first(std::string method, int count) {
        auto taken = std::make_shared<int>(0);
        return [method, count, taken](const std::string& m, const std::string&) {
            return m == method && (*taken)++ < count;
        };
    }

    FaultProxy proxy;
};

using Seen = std::vector<std::pair<std::string, int>>;

TEST_F(BatchRunLeaseRaceTest, OnAnEmptyBucketOnePutCreatesTheRecord) {
    const BatchRunLease lease = laptop.acquire();
    EXPECT_EQ(seen(), (Seen{{"GET", 404}, {"PUT", 200}}));
    EXPECT_EQ(lease.etag, stored()->etag);
}

TEST_F(BatchRunLeaseRaceTest, AWriteWhoseAnswerWasLostIsFoundAgain) {
    proxy.loseAnswersAfter(0, first("PUT", 1));
    const BatchRunLease lease = laptop.acquire();
    // The repeated PUT is refused, and the read finds this acquisition's own record.
    EXPECT_EQ(seen(), (Seen{{"GET", 404}, {"PUT", 503}, {"PUT", 412}, {"GET", 200}}));
    const auto object = stored();
    EXPECT_EQ(BatchRunRecord::decode(object->data), lease.record);
    EXPECT_EQ(lease.etag, object->etag);
    EXPECT_EQ(laptop.clock.sleeps(), (std::vector<ManualClock::Duration>{2ms}));
}

TEST_F(BatchRunLeaseRaceTest, TheLoserOfTwoAtOnceSeesTheWinnersRun) {
    // The laptop read the bucket before the studio wrote its record.
    const BatchRunLease winner = studio.acquire(BatchRunKind::vimeoSync);
    proxy.failAfter(0, first("GET", 1), 404);
    const auto refused = thrownQuarloError([&] { laptop.acquire(); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, QuarloError::batchRunInProgress(BatchRunKind::vimeoSync, "Studio"));
    EXPECT_EQ(seen(), (Seen{{"GET", 404}, {"PUT", 412}, {"GET", 200}}));
    EXPECT_EQ(BatchRunRecord::decode(stored()->data), winner.record);
}

// The studio's release reads its record, then the laptop takes the site over before the
// release's write arrives: the laptop's record stays.
TEST_F(BatchRunLeaseRaceTest, AReleaseRacingATakeoverLeavesTheNewRecord) {
    const BatchRunLease lease = studio.acquire();
    EXPECT_TRUE(thrownQuarloError([&] { laptop.acquire(); }));
    laptop.clock.advance(300s);
    proxy.holdBack([](const std::string& method, const std::string&) { return method == "PUT"; },
                   [](const std::string& method, const std::string&) { return method == "PUT"; }, 20s);
    std::promise<void> released;
    // The release goes by the proxy too, as the studio's own requests.
    const Library studioViaProxy = laptop.library;
    const TaskHandle task =
        spawn<void>(BatchRunLease::release(studioViaProxy, lease.record.id, studio.clock.leaseClock()),
                    [&](Outcome<void>) { released.set_value(); });
    ASSERT_TRUE(proxy.waitUntilHeld(20s));
    BatchRunLease takeover = laptop.acquire();
    ASSERT_EQ(released.get_future().wait_for(30s), std::future_status::ready);
    EXPECT_EQ(storedRecord(), takeover.record);
    renewOnce(takeover);
    // The refused write read the record again and found another run's.
    const Seen requests = seen();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), std::pair<std::string, int>{"PUT", 412}), 1);
}

TEST_F(BatchRunLeaseRaceTest, GivesUpAtTheThirdConflict) {
    proxy.failAfter(
        0, [](const std::string& method, const std::string&) { return method == "PUT"; }, 412);
    const auto error = thrownQuarloError([&] { laptop.acquire(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, QuarloError::conflict("_quarlo/batch-run.json"));
    EXPECT_EQ(error->description(), "_quarlo/batch-run.json changed after it was read, or it exists already");
    EXPECT_EQ(seen(), (Seen{{"GET", 404}, {"PUT", 412}, {"GET", 404}, {"PUT", 412}, {"GET", 404}, {"PUT", 412}}));
}

} // namespace
