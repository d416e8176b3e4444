#include "setup/site_choice.h"

#include <gtest/gtest.h>

using namespace Quarlo;

namespace {

const CloudflareZone exampleZone{"z1", "example.com"};
const CloudflareZone subZone{"z2", "sub.example.com"};

Hostname host(const char* name) { return *Hostname::parse(name); }

SiteChoice choiceWith(std::vector<std::string> buckets, std::vector<CloudflareZone> zones = {exampleZone, subZone}) {
    SiteChoice choice(SetupSession{SetupToken{"cfat_x"}, DailyTokenMode::managedByQuarlo, {{"acc", "A"}, {"b", "B"}}},
                      "acc");
    choice.applyOverview(Loadable<AccountOverview>::loaded(
                             AccountOverview{std::move(zones), AccountOverview::Available{std::move(buckets)}, false}),
                         "acc");
    return choice;
}

const Loadable<BucketSite> noSite = Loadable<BucketSite>::loaded(BucketSite{BucketSite::NoSite{}});

} // namespace

TEST(SiteChoice, AnOverviewSuggestsABucketAndTheFirstZoneAndALateOneIsDropped) {
    SiteChoice choice(SetupSession{SetupToken{"cfat_x"}, DailyTokenMode::managedByQuarlo, {{"acc", "A"}}}, "acc");
    EXPECT_EQ(choice.accountProblem()->kind, SiteChoice::AccountProblem::Kind::reading);
    EXPECT_EQ(choice.folderPath, "media");
    choice.applyOverview(Loadable<AccountOverview>::failed("late"), "other");
    EXPECT_TRUE(choice.overview.isLoading());

    EXPECT_EQ(choiceWith({}).newBucketName, "quarlo-media");
    EXPECT_EQ(choiceWith({}).newMediaHost, (SiteChoice::HostnameEntry{"media", exampleZone}));
    const auto taken = choiceWith({"quarlo-media", "quarlo-media-2"});
    EXPECT_EQ(taken.newBucketName, "quarlo-media-3");
    EXPECT_EQ(taken.bucket, SiteChoice::BucketSelection::named("quarlo-media"));
    EXPECT_TRUE(taken.isReadingBucket());
    EXPECT_FALSE(taken.plan());

    SiteChoice off(choiceWith({}).session, "acc");
    off.applyOverview(
        Loadable<AccountOverview>::loaded(AccountOverview{{exampleZone}, AccountOverview::R2NotEnabled{}, false}),
        "acc");
    EXPECT_EQ(off.accountProblem()->kind, SiteChoice::AccountProblem::Kind::r2NotEnabled);
    EXPECT_EQ(off.newBucketName, "quarlo-media");
    EXPECT_FALSE(off.plan());
    EXPECT_EQ(choiceWith({}, {}).accountProblem()->kind, SiteChoice::AccountProblem::Kind::noDomains);
    EXPECT_FALSE(choiceWith({}, {}).plan());

    // Details of a bucket that is no longer chosen are dropped.
    auto details = choiceWith({"a", "b"});
    details.bucket = SiteChoice::BucketSelection::named("b");
    details.applyBucketDetails(Loadable<std::vector<ZoneHostname>>::loaded({{host("x.example.com"), exampleZone}}),
                               noSite, "a");
    EXPECT_EQ(details.customDomains, Loadable<std::vector<ZoneHostname>>::loaded({}));
}

TEST(SiteChoice, EachRowNamesItsProblemAndOnlyAValidChoicePlans) {
    struct Case {
        const char* name;
        std::function<void(SiteChoice&)> change;
        std::optional<std::string> bucket, media, page;
    };
    const std::string chooseDomain = "Choose a domain.";
    const std::string labelText = "Use lowercase letters, digits and hyphens, for example \u201cmedia\u201d.";
    const std::vector<Case> cases = {
        {"trimmed name", [](SiteChoice& c) { c.newBucketName = "  good-name "; }, {}, {}, {}},
        {"uppercase",
         [](SiteChoice& c) { c.newBucketName = "Bad"; },
         "Use only lowercase letters, digits and hyphens.",
         {},
         {}},
        {"short", [](SiteChoice& c) { c.newBucketName = "ab"; }, "Use 3 to 63 characters.", {}, {}},
        {"hyphen first",
         [](SiteChoice& c) { c.newBucketName = "-abc"; },
         "Start and end the name with a letter or a digit.",
         {},
         {}},
        {"empty", [](SiteChoice& c) { c.newBucketName = " "; }, "Enter a name.", {}, {}},
        {"exists",
         [](SiteChoice& c) { c.newBucketName = "taken"; },
         "A bucket with this name exists. To use it, choose \u201cUse an existing bucket\u201d.",
         {},
         {}},
        {"no zones chosen",
         [](SiteChoice& c) {
             c.newMediaHost.zone.reset();
             c.pageHost.zone.reset();
         },
         {},
         chooseDomain,
         chooseDomain},
        {"label ends with hyphen", [](SiteChoice& c) { c.newMediaHost.label = "media-"; }, {}, labelText, {}},
        {"empty label", [](SiteChoice& c) { c.pageHost.label = ""; }, {}, {}, "Enter a name."},
        {"same host",
         [](SiteChoice& c) { c.pageHost.label = "media"; },
         {},
         {},
         "Use a hostname that is different from the media hostname."},
        {"unreadable bucket",
         [](SiteChoice& c) {
             c.bucket = SiteChoice::BucketSelection::named("taken");
             c.bucketSite = Loadable<BucketSite>::failed("Timed out.");
         },
         "Quarlo cannot read the settings of this bucket. Try again, or choose a different bucket. (Timed out.)",
         {},
         {}},
        {"a site outside the token's zones",
         [](SiteChoice& c) {
             c.bucket = SiteChoice::BucketSelection::named("taken");
             c.bucketSite = Loadable<BucketSite>::loaded(
                 BucketSite{BucketSite::Found{SiteSettings{.accountID = "acc",
                                                           .bucket = "taken",
                                                           .folderPath = "v",
                                                           .mediaHost = host("cdn.other.org"),
                                                           .pageHost = host("www.example.com")}}});
         },
         {},
         "The Cloudflare Account API Token cannot configure the domain of cdn.other.org. Change the token in the "
         "dashboard, or choose a different bucket.",
         {}},
    };
    for (const Case& c : cases) {
        SiteChoice choice = choiceWith({"taken"});
        c.change(choice);
        EXPECT_EQ(choice.bucketProblem(), c.bucket) << c.name;
        EXPECT_EQ(choice.mediaHostProblem(), c.media) << c.name;
        EXPECT_EQ(choice.pageHostProblem(), c.page) << c.name;
        EXPECT_EQ(choice.plan().has_value(), !c.bucket && !c.media && !c.page) << c.name;
    }
}

TEST(SiteChoice, ThePlanTakesLowerCaseHostsTheLongestZoneAndACheckedFolder) {
    SiteChoice choice = choiceWith({});
    choice.newBucketName = " my-bucket ";
    choice.newMediaHost = {"CDN.sub", exampleZone};
    choice.pageHost = {"www", exampleZone};
    choice.folderPath = " /videos/2026/ ";
    auto plan = choice.plan();
    ASSERT_TRUE(plan);
    EXPECT_EQ(*plan, (SitePlan{"acc",
                               "my-bucket",
                               {host("cdn.sub.example.com"), exampleZone},
                               {host("www.example.com"), exampleZone},
                               "videos/2026"}));
    EXPECT_EQ(choice.zoneHostname(host("cdn.sub.example.com"))->zone, subZone);
    EXPECT_FALSE(choice.zoneHostname(host("notexample.com")));

    for (const char* folder : {"", "///", "a//b", "Videos"}) {
        choice.folderPath = folder;
        EXPECT_FALSE(choice.plan()) << folder;
    }
}
