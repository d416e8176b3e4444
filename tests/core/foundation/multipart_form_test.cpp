#include "foundation/multipart_form.h"

#include <gtest/gtest.h>

#include <string>

using namespace QuarloCore;

namespace {

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

} // namespace

TEST(MultipartForm, EncodesAPlainPartAsSixLines) {
    MultipartForm form{"B", {{"metadata", std::nullopt, "application/json", bytes("{}")}}};
    EXPECT_EQ(text(form.encoded()), "--B\r\n"
                                    "Content-Disposition: form-data; name=\"metadata\"\r\n"
                                    "Content-Type: application/json\r\n"
                                    "\r\n"
                                    "{}\r\n"
                                    "--B--\r\n");
    EXPECT_EQ(form.contentType(), "multipart/form-data; boundary=B");
}

TEST(MultipartForm, WritesPartsInOrderWithFileNamesAndBinaryData) {
    const Bytes binary{0x00, 0xff, '\r', '\n', 0x7f};
    MultipartForm form{"quarlo-X",
                       {
                           {"worker.js", "worker.js", "application/javascript+module", bytes("export default {}")},
                           {"blob", "a.bin", std::nullopt, binary},
                           {"empty", std::nullopt, std::nullopt, {}},
                       }};
    std::string expected = "--quarlo-X\r\n"
                           "Content-Disposition: form-data; name=\"worker.js\"; filename=\"worker.js\"\r\n"
                           "Content-Type: application/javascript+module\r\n"
                           "\r\n"
                           "export default {}\r\n"
                           "--quarlo-X\r\n"
                           "Content-Disposition: form-data; name=\"blob\"; filename=\"a.bin\"\r\n"
                           "\r\n" +
                           std::string(binary.begin(), binary.end()) +
                           "\r\n"
                           "--quarlo-X\r\n"
                           "Content-Disposition: form-data; name=\"empty\"\r\n"
                           "\r\n"
                           "\r\n"
                           "--quarlo-X--\r\n";
    EXPECT_EQ(text(form.encoded()), expected);
}

TEST(MultipartForm, EscapesQuotesAndLineBreaksInNamesOnly) {
    const std::pair<std::string, std::string> cases[] = {
        {"a\"b", "a%22b"}, {"a\rb", "a%0Db"}, {"a\nb", "a%0Ab"}, {"é %20", "é %20"}, {"\"\r\n", "%22%0D%0A"},
    };
    for (const auto& [raw, written] : cases) {
        MultipartForm form{"B", {{raw, raw, "text/plain\r\nX: y", {}}}};
        EXPECT_EQ(text(form.encoded()), "--B\r\nContent-Disposition: form-data; name=\"" + written + "\"; filename=\"" +
                                            written + "\"\r\nContent-Type: text/plain\r\nX: y\r\n\r\n\r\n--B--\r\n")
            << raw;
    }
}

TEST(MultipartForm, WithoutPartsIsTheClosingLineAlone) {
    EXPECT_EQ(text(MultipartForm{"B", {}}.encoded()), "--B--\r\n");
}
