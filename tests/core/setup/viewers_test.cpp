// Viewer files, IDs, tokens and links, without a bucket.
#include "foundation/decoding_error.h"
#include "foundation/quarlo_error.h"
#include "setup/viewers.h"
#include "support/thrown_error.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

using namespace QuarloCore;
using QuarloTest::thrownError;
using QuarloTest::thrownQuarloError;

namespace {

Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }
Timestamp date(const char* text) { return *iso8601Style().parse(text); }

const std::string hash(64, 'a');

TEST(ViewerID, AcceptsOnlyTheTextOfSixteenBytes) {
    const std::pair<std::string, bool> cases[] = {
        {"AAAAAAAAAAAAAAAAAAAAAA", true},
        {"abcdefghijklmnopqrstuw", true},
        {"-_-_-_-_-_-_-_-_-_-_-Q", true},
        {"abcdefghijklmnopqrstug", true},
        {"abcdefghijklmnopqrstuB", false}, // the last character carries bits that do
                                           // not encode back
        {"abcdefghijklmnopqrstu", false},
        {"abcdefghijklmnopqrstuvw", false},
        {"abcdefghijklmnopqrst/w", false},
        {"abcdefghijklmnopqrst+w", false},
        {"abcdefghijklmnopqrstuw==", false},
        {"", false},
    };
    for (const auto& [text, valid] : cases) EXPECT_EQ(ViewerID::make(text).has_value(), valid) << text;
    const ViewerID id = ViewerID::random();
    EXPECT_EQ(id.text().size(), 22u);
    EXPECT_EQ(ViewerID::make(id.text()), id);
}

TEST(Viewer, WritesTheInvitationFormAndReadsItBack) {
    const Viewer viewer{"Ann", date("2026-03-01T09:30:00Z"), ViewerInvite{hash, date("2026-03-08T09:30:00Z")}};
    const Bytes data = viewer.jsonData();
    const std::string text(data.begin(), data.end());
    const auto object = boost::json::parse(text).as_object();
    EXPECT_EQ(object.size(), 5u);
    EXPECT_EQ(object.at("version").as_int64(), 1);
    EXPECT_EQ(object.at("name").as_string(), "Ann");
    EXPECT_EQ(object.at("created").as_string(), "2026-03-01T09:30:00Z");
    EXPECT_TRUE(object.at("passkey").is_null());
    EXPECT_EQ(object.at("invite").as_object().at("expires").as_string(), "2026-03-08T09:30:00Z");
    EXPECT_EQ(object.at("invite").as_object().at("hash").as_string(), hash);
    // Keys sorted at every level.
    EXPECT_LT(text.find("\"created\""), text.find("\"invite\""));
    EXPECT_LT(text.find("\"expires\""), text.find("\"hash\""));
    EXPECT_LT(text.find("\"invite\""), text.find("\"name\""));
    EXPECT_LT(text.find("\"passkey\""), text.find("\"version\""));
    EXPECT_EQ(Viewer::fromJsonData(data), viewer);

    const Viewer withPasskey{"Bo", date("2026-03-01T09:30:00Z"),
                             ViewerPasskey{"cred/1", "key", {}, date("2026-03-02T10:00:00Z")}};
    const Bytes passkeyData = withPasskey.jsonData();
    const auto passkeyObject = boost::json::parse(std::string(passkeyData.begin(), passkeyData.end())).as_object();
    EXPECT_TRUE(passkeyObject.at("invite").is_null());
    EXPECT_TRUE(passkeyObject.at("passkey").as_object().at("transports").as_array().empty());
    EXPECT_EQ(Viewer::fromJsonData(passkeyData), withPasskey);
}

TEST(Viewer, ReadsWhatTheSignInSideWrites) {
    const auto viewer = Viewer::fromJsonData(bytes(R"({"version":1,"name":"  Cy \n","created":"2026-03-01T09:30:00Z",
        "passkey":{"id":"abc","public_key":"pk","created":"2026-03-02T00:00:00Z"},"extra":true})"));
    EXPECT_EQ(viewer.name, "Cy");
    const auto& passkey = std::get<ViewerPasskey>(viewer.access);
    EXPECT_TRUE(passkey.transports.empty());
    EXPECT_EQ(passkey.credentialID, "abc");
    const auto withTransports = Viewer::fromJsonData(bytes(R"({"version":1,"name":"Cy","created":"2026-03-01T09:30:00Z",
        "invite":null,"passkey":{"id":"abc","public_key":"pk","transports":["usb","internal"],"created":"2026-03-02T00:00:00Z"}})"));
    EXPECT_EQ(std::get<ViewerPasskey>(withTransports.access).transports, (std::vector<std::string>{"usb", "internal"}));
}

TEST(Viewer, RefusesFilesThatBreakARule) {
    const std::string invite = R"("invite":{"hash":")" + hash + R"(","expires":"2026-03-08T09:30:00Z"})";
    const std::string passkey = R"("passkey":{"id":"a","public_key":"b","created":"2026-03-08T09:30:00Z"})";
    const std::string head = R"({"version":1,"name":"Ann","created":"2026-03-01T09:30:00Z",)";
    const std::pair<std::string, std::string> metadata[] = {
        {R"({"version":2})",
         "The viewer file has version 2, from a newer version of Quarlo. This app reads version 1. Update the app."},
        {R"({"version":0,"name":""})", "The viewer file has version 0, which is not valid."},
        {R"({"version":-3})", "The viewer file has version -3, which is not valid."},
    };
    for (const auto& [text, message] : metadata) {
        const auto error = thrownQuarloError([&] { Viewer::fromJsonData(bytes(text)); });
        ASSERT_TRUE(error) << text;
        EXPECT_EQ(error->description(), message);
    }
    const std::pair<std::string, std::string> corrupt[] = {
        {R"({"version":1,"name":" \n ","created":"2026-03-01T09:30:00Z",)" + invite + "}", "the name is blank"},
        {R"({"version":1,"name":"Ann","created":"2026-03-01",)" + invite + "}",
         "\u201C2026-03-01\u201D is not an ISO 8601 date"},
        {head + R"("invite":{"hash":")" + hash + R"(","expires":"2026-03-08"}})",
         "\u201C2026-03-08\u201D is not an ISO 8601 date"},
        {head + R"("invite":null,"passkey":null})", "the file must have an invite or a passkey, not both"},
        {head + R"("name2":1})", "the file must have an invite or a passkey, not both"},
        {head + invite + "," + passkey + "}", "the file must have an invite or a passkey, not both"},
        {head + R"("invite":{"hash":")" + std::string(63, 'a') + R"(","expires":"2026-03-08T09:30:00Z"}})",
         "the hash is not a lowercase hex SHA-256"},
        {head + R"("invite":{"hash":")" + std::string(65, 'a') + R"(","expires":"2026-03-08T09:30:00Z"}})",
         "the hash is not a lowercase hex SHA-256"},
        {head + R"("invite":{"hash":")" + std::string(63, 'a') + R"(A","expires":"2026-03-08T09:30:00Z"}})",
         "the hash is not a lowercase hex SHA-256"},
    };
    for (const auto& [text, message] : corrupt) {
        const auto error = thrownError<DecodingError>([&] { Viewer::fromJsonData(bytes(text)); });
        ASSERT_TRUE(error) << text;
        EXPECT_EQ(error->description(), message) << text;
    }
    for (const std::string& text : {std::string("not json"), std::string(R"({"name":"Ann"})"), head + R"("invite":5})"})
        EXPECT_TRUE(thrownError<DecodingError>([&] { Viewer::fromJsonData(bytes(text)); })) << text;
}

TEST(ViewerInvitation, LinksToTheRootOfThePageHost) {
    const auto id = *ViewerID::make("AAAAAAAAAAAAAAAAAAAAAA");
    const std::string token(43, 'x');
    const auto link = ViewerInvitation::makeLink("watch.example.test", id, token);
    EXPECT_EQ(link.buffer(), "https://watch.example.test/_invite/AAAAAAAAAAAAAAAAAAAAAA." + token);
    EXPECT_EQ(link.buffer().size(), std::string("watch.example.test").size() + 83);
    EXPECT_EQ(ViewerInvite::tokenHash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

} // namespace
