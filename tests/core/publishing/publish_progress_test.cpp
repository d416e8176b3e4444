// The arithmetic of publish progress: the sliding-window estimator, the upload meter and the
// encode meter.
#include "platform/json.h"
#include "publishing/publish_preview.h"
#include "publishing/publish_progress.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

using namespace QuarloCore;
using Stage = PublishProgress::Stage;

namespace {

std::vector<double> sampleTimes(const RateEstimator& estimator) {
    std::vector<double> times;
    for (const auto& sample : estimator.samples) times.push_back(sample.time);
    return times;
}

} // namespace

TEST(PublishStage, KeepsItsRawValues) {
    const std::pair<Stage, const char*> cases[] = {{Stage::encoding, "encoding"},
                                                   {Stage::packaging, "packaging"},
                                                   {Stage::reviewingPoster, "reviewingPoster"},
                                                   {Stage::uploading, "uploading"}};
    for (const auto& [stage, text] : cases) {
        EXPECT_EQ(toString(stage), text);
        EXPECT_EQ(parsePublishStage(text), stage);
        EXPECT_EQ(publishStageFromJson(toJson(stage)), stage);
    }
    EXPECT_EQ(parsePublishStage("Encoding"), std::nullopt);
    EXPECT_EQ(parsePublishStage(""), std::nullopt);
    EXPECT_THROW(publishStageFromJson(json::value("reviewing")), std::invalid_argument);
    EXPECT_THROW(publishStageFromJson(json::value(1)), std::invalid_argument);
}

TEST(RateEstimator, DropsSamplesOlderThanTheWindowButKeepsTwo) {
    RateEstimator estimator(15);
    for (double time : {0.0, 5.0, 10.0, 20.0, 30.0}) estimator.add(time, time);
    EXPECT_EQ(sampleTimes(estimator), (std::vector<double>{20, 30}));

    RateEstimator sparse(15);
    sparse.add(0, 0);
    sparse.add(100, 1);
    EXPECT_EQ(sampleTimes(sparse), (std::vector<double>{0, 100})); // two are always kept

    RateEstimator edge(15);
    for (double time : {0.0, 10.0, 15.0}) edge.add(time, time);
    EXPECT_EQ(sampleTimes(edge), (std::vector<double>{0, 10, 15})); // exactly 15 s old stays
}

TEST(RateEstimator, GivesARateOnlyOverTwoSecondsWithProgress) {
    RateEstimator estimator(15);
    EXPECT_EQ(estimator.rate(), std::nullopt);
    estimator.add(0, 0);
    estimator.add(1.9, 10);
    EXPECT_EQ(estimator.rate(), std::nullopt);
    EXPECT_EQ(estimator.eta(100), std::nullopt);
    estimator.add(4, 40);
    EXPECT_DOUBLE_EQ(*estimator.rate(), 10);
    EXPECT_DOUBLE_EQ(*estimator.eta(100), 6);
    EXPECT_EQ(*estimator.eta(30), 0); // ahead of the total: 0, never negative

    RateEstimator stalled(15);
    stalled.add(0, 5);
    stalled.add(10, 5);
    EXPECT_EQ(stalled.rate(), std::nullopt);
}

TEST(UploadMeter, ReportsBytesThatNeverGoDown) {
    UploadMeter meter;
    PublishProgress first = meter.tick(500, 1000, 0.25);
    EXPECT_EQ(first,
              (PublishProgress{
                  .stage = Stage::uploading, .stageFraction = 0.5, .uploadedBytes = 500, .uploadTotalBytes = 1000}));
    PublishProgress lower = meter.tick(200, 1000, 1.0); // a failed attempt took bytes back off
    EXPECT_EQ(lower.uploadedBytes, 500u);
    EXPECT_EQ(lower.stageFraction, 0.5);
    PublishProgress later = meter.tick(700, 1000, 2.25);
    EXPECT_DOUBLE_EQ(*later.uploadRate, 100);
    EXPECT_DOUBLE_EQ(*later.stageETA, 3);
    EXPECT_EQ(later.totalETA, later.stageETA);
    EXPECT_EQ(later.encodeSpeed, std::nullopt);

    UploadMeter empty;
    EXPECT_EQ(empty.tick(0, 0, 0.25).stageFraction, 1.0);
    UploadMeter over;
    EXPECT_EQ(over.tick(1500, 1000, 0.25).stageFraction, 1.5); // not capped
}

TEST(EncodeMeter, WeighsVideoNinetyAndAudioTenPercent) {
    EncodeMeter meter(2);
    meter.setAudioFraction(0, 1.0);
    meter.setAudioFraction(1, 0.5);
    EXPECT_DOUBLE_EQ(meter.audioFraction(), 0.75);
    meter.setVideoSeconds(5);
    RateEstimator estimator(15);
    const PublishProgress progress = meter.progress(estimator, 10, 0.5, 30.0, 7820000);
    EXPECT_EQ(progress.stage, Stage::encoding);
    EXPECT_DOUBLE_EQ(progress.stageFraction, 0.9 * 0.5 + 0.1 * 0.75);
    EXPECT_EQ(progress.stageETA, std::nullopt);
    EXPECT_EQ(progress.totalETA, std::nullopt);
    EXPECT_EQ(progress.encodeSpeed, std::nullopt); // within the first second
    EXPECT_EQ(progress.uploadedBytes, 0u);
    EXPECT_EQ(progress.uploadTotalBytes, 7820000u);
    EXPECT_EQ(progress.uploadRate, std::nullopt);

    meter.setVideoSeconds(20); // past the duration: the video part is capped
    const PublishProgress later = meter.progress(estimator, 10, 2.5, 30.0, 7820000);
    EXPECT_DOUBLE_EQ(later.stageFraction, 0.9 + 0.075);
    ASSERT_TRUE(later.stageETA);
    EXPECT_DOUBLE_EQ(*later.stageETA, (1 - later.stageFraction) / ((later.stageFraction - progress.stageFraction) / 2));
    EXPECT_DOUBLE_EQ(*later.totalETA, *later.stageETA + 30);
    EXPECT_DOUBLE_EQ(*later.encodeSpeed, 20 / 2.5);
}

TEST(EncodeMeter, CountsMissingAudioAsDone) {
    EncodeMeter meter(0);
    EXPECT_EQ(meter.audioFraction(), 1.0);
    RateEstimator estimator(15);
    EXPECT_DOUBLE_EQ(meter.progress(estimator, 10, 0.25, std::nullopt, 1).stageFraction, 0.1);
    meter.setVideoSeconds(4);
    const PublishProgress progress = meter.progress(estimator, 10, 3, std::nullopt, 1);
    EXPECT_DOUBLE_EQ(progress.stageFraction, 0.1 + 0.9 * 0.4);
    EXPECT_TRUE(progress.stageETA);
    EXPECT_EQ(progress.totalETA, std::nullopt); // no expected upload rate
}

TEST(EncodeMeter, ReportsFromTheStartInstant) {
    EncodeMeter meter(1);
    meter.setVideoSeconds(3);
    Inspection inspection;
    inspection.estimatedBytes = 42;
    RateEstimator estimator(15);
    std::vector<PublishProgress> reports;
    const PublishProgressHandler handler = [&](const PublishProgress& progress) { reports.push_back(progress); };
    meter.report(estimator, 6, ContinuousClock::now() - std::chrono::seconds(2), std::nullopt, inspection, handler);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_DOUBLE_EQ(reports[0].stageFraction, 0.45);
    EXPECT_NEAR(*reports[0].encodeSpeed, 1.5, 0.05);
    EXPECT_EQ(reports[0].uploadTotalBytes, 42u);
    ASSERT_EQ(estimator.samples.size(), 1u);
    EXPECT_NEAR(estimator.samples[0].time, 2, 0.05);
}
