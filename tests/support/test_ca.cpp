#include "support/test_ca.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>

extern char** environ;

namespace QuarloTest {

namespace {

// Runs openssl with `arguments` (no shell), its output going to `log`.
void openssl(const std::vector<std::string>& arguments, const std::filesystem::path& log) {
    std::vector<std::string> words{"openssl"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    int started = posix_spawnp(&pid, "openssl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) throw std::runtime_error("cannot start openssl");
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        throw std::runtime_error("openssl " + arguments.front() + " failed: " + text.str());
    }
}

bool isAddress(const std::string& name) {
    unsigned char buffer[16];
    return inet_pton(AF_INET, name.c_str(), buffer) == 1 || inet_pton(AF_INET6, name.c_str(), buffer) == 1;
}

} // namespace

TestCA::TestCA() : certificate_(directory_ / "ca.pem"), key_(directory_ / "ca.key") {
    openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
             key_.string(), "-out", certificate_.string(), "-days", "2", "-subj", "/CN=Quarlo Test CA", "-addext",
             "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
            directory_ / "ca.log");
}

ServerCertificate TestCA::issue(const std::vector<std::string>& names) {
    if (names.empty()) throw std::invalid_argument("a server certificate needs a name");
    const std::string stem = "server-" + std::to_string(++issued_);
    ServerCertificate result{directory_ / (stem + ".pem"), directory_ / (stem + ".key")};
    const auto request = directory_ / (stem + ".csr");
    const auto extensions = directory_ / (stem + ".ext");
    const auto log = directory_ / (stem + ".log");

    std::string alternatives;
    for (const auto& name : names) {
        if (!alternatives.empty()) alternatives += ",";
        alternatives += (isAddress(name) ? "IP:" : "DNS:") + name;
    }
    std::ofstream(extensions) << "subjectAltName=" << alternatives << "\n"
                              << "basicConstraints=CA:FALSE\n"
                              << "keyUsage=critical,digitalSignature,keyEncipherment\n"
                              << "extendedKeyUsage=serverAuth\n";

    openssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
             result.privateKey.string(), "-out", request.string(), "-subj", "/CN=" + names.front()},
            log);
    openssl({"x509", "-req", "-in", request.string(), "-CA", certificate_.string(), "-CAkey", key_.string(),
             "-set_serial", std::to_string(1000 + issued_), "-days", "2", "-extfile", extensions.string(), "-out",
             result.certificate.string()},
            log);
    return result;
}

} // namespace QuarloTest
