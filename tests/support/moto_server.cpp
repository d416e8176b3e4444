#include "support/moto_server.h"

#include "support/child_process.h"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <boost/url/parse.hpp>

#include <cstdio>
#include <random>
#include <stdexcept>

namespace QuarloTest {

namespace {

constexpr auto startTimeout = std::chrono::seconds(60);
constexpr auto answerTimeout = std::chrono::seconds(30);

std::string field(const boost::json::object& facts, const char* name) {
    const auto* value = facts.if_contains(name);
    if (!value || !value->is_string()) throw std::runtime_error(std::string("moto's launcher did not give ") + name);
    return std::string(value->get_string());
}

std::string randomSuffix() {
    static std::mt19937 generator{std::random_device{}()};
    char text[9];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(generator()));
    return text;
}

} // namespace

MotoServer& MotoServer::shared() {
    static std::mutex mutex;
    static std::unique_ptr<MotoServer> server;
    static std::string failure;
    std::lock_guard lock(mutex);
    if (server) return *server;
    if (!failure.empty()) throw std::runtime_error(failure);
    try {
        server.reset(new MotoServer());
    } catch (const std::exception& error) {
        failure = error.what();
        throw;
    }
    return *server;
}

MotoServer::MotoServer() {
    try {
        launcher_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"python3", QUARLO_TEST_SUPPORT_DIR "/moto_launcher.py"});
    } catch (const std::exception& error) {
        throw std::runtime_error(std::string("moto's S3 server cannot start: ") + error.what());
    }

    std::string line;
    switch (launcher_->readLine(line, startTimeout)) {
    case ChildProcess::Read::timeout:
        launcher_->finish(std::chrono::milliseconds(0));
        throw std::runtime_error("moto's S3 server did not start within 60 s");
    case ChildProcess::Read::end: {
        int status = launcher_->finish(std::chrono::seconds(5));
        throw std::runtime_error("moto's launcher ended before the server was ready (" +
                                 ChildProcess::describe(status) + "); its messages are above");
    }
    case ChildProcess::Read::line: break;
    }

    boost::system::error_code error;
    boost::json::value facts = boost::json::parse(line, error);
    if (error || !facts.is_object()) throw std::runtime_error("moto's launcher answered: " + line);
    const auto& object = facts.get_object();
    if (object.contains("error")) throw std::runtime_error(field(object, "error"));

    endpoint_ = field(object, "endpoint");
    accessKeyID_ = field(object, "accessKeyID");
    secretAccessKey_ = field(object, "secretAccessKey");
    region_ = field(object, "region");
    auto url = boost::urls::parse_uri(endpoint_);
    if (!url || !url->has_port()) throw std::runtime_error("moto's launcher gave the endpoint " + endpoint_);
    scheme_ = url->scheme();
    host_ = url->host();
    port_ = url->port_number();
}

MotoServer::~MotoServer() {
    // Closing its input tells the launcher to stop the server and end.
    if (launcher_) launcher_->finish(std::chrono::seconds(5));
}

std::string MotoServer::newBucket() {
    std::lock_guard lock(mutex_);
    std::string name = "test-" + std::to_string(++bucketCount_) + "-" + randomSuffix();
    if (!launcher_->write("create-bucket " + name + "\n"))
        throw std::runtime_error("moto's launcher no longer runs; cannot create bucket " + name);
    std::string answer;
    switch (launcher_->readLine(answer, answerTimeout)) {
    case ChildProcess::Read::timeout:
        throw std::runtime_error("moto's launcher did not answer within 30 s creating bucket " + name);
    case ChildProcess::Read::end: throw std::runtime_error("moto's launcher ended while creating bucket " + name);
    case ChildProcess::Read::line: break;
    }
    if (answer != "ok") throw std::runtime_error("cannot create bucket " + name + ": " + answer);
    return name;
}

} // namespace QuarloTest
