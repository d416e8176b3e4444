// A certificate authority made at test time with the openssl command, and server certificates
// it signs, for TLS tests against 127.0.0.1.
#pragma once

#include "support/temp_dir.h"

#include <filesystem>
#include <string>
#include <vector>

namespace QuarloTest {

struct ServerCertificate {
    std::filesystem::path certificate; // PEM
    std::filesystem::path privateKey;  // PEM, unencrypted
};

class TestCA {
public:
    // Makes the authority's key and self-signed certificate. Throws std::runtime_error when
    // openssl fails.
    TestCA();

    // The authority's certificate (PEM), to trust as a CA file.
    const std::filesystem::path& certificate() const { return certificate_; }

    // A server certificate signed by this authority whose subject alternative names are
    // `names`: each name that is an IPv4 or IPv6 address becomes an IP entry, every other a
    // DNS entry. The first name is also the common name.
    ServerCertificate issue(const std::vector<std::string>& names);

private:
    TempDir directory_;
    std::filesystem::path certificate_;
    std::filesystem::path key_;
    int issued_ = 0;
};

} // namespace QuarloTest
