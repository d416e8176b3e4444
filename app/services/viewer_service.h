// The viewers of a site's private pages: list, invite, renew an invitation, remove.
#pragma once

#include "platform/async.h"
#include "services/site_values.h"

#include <boost/url/url.hpp>

#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace Quarlo {

using QuarloCore::Async;

struct ViewerEntry {
    struct Invited {
        std::chrono::system_clock::time_point expires;
        bool operator==(const Invited&) const = default;
    };
    struct Passkey {
        std::chrono::system_clock::time_point created;
        bool operator==(const Passkey&) const = default;
    };
    struct Unreadable {
        bool operator==(const Unreadable&) const = default;
    };
    using State = std::variant<Invited, Passkey, Unreadable>;

    std::string id;
    std::string name;
    std::optional<std::chrono::system_clock::time_point> added;
    State state = Unreadable{};
    std::string revision;
    bool operator==(const ViewerEntry&) const = default;
};

struct ViewerLink {
    ViewerEntry viewer;
    boost::urls::url url;
    bool operator==(const ViewerLink&) const = default;
};

class ViewerServiceError : public std::exception {
public:
    enum class Kind { changedElsewhere, unreadable };
    explicit ViewerServiceError(Kind kind);
    static ViewerServiceError changedElsewhere() { return ViewerServiceError(Kind::changedElsewhere); }
    static ViewerServiceError unreadable() { return ViewerServiceError(Kind::unreadable); }
    Kind kind() const { return kind_; }
    bool operator==(const ViewerServiceError& other) const { return kind_ == other.kind_; }
    const char* what() const noexcept override { return description_.c_str(); }
    const std::string& description() const { return description_; }

private:
    Kind kind_;
    std::string description_;
};

class ViewerService {
public:
    virtual ~ViewerService() = default;
    virtual Async<std::vector<ViewerEntry>> listViewers(BucketAccess access) = 0;
    virtual Async<ViewerLink> inviteViewer(std::string name, BucketAccess access) = 0;
    // Fails with changedElsewhere when the record changed since it was listed.
    virtual Async<ViewerLink> renewLink(ViewerEntry viewer, BucketAccess access) = 0;
    virtual Async<void> removeViewer(ViewerEntry viewer, BucketAccess access) = 0;
};

} // namespace Quarlo
