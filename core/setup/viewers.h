// The viewers of a site: one file per viewer under "_quarlo/viewers/", holding an open
// invitation (the hash of a one-time token) or the passkey the viewer made with it, and the
// invitation links that carry the token. The sign-in side runs on the page Worker.
#pragma once

#include "foundation/bucket_types.h"
#include "library/iso8601_style.h"
#include "platform/async.h"

#include <boost/url/url.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace QuarloCore {

class Bucket;

// 16 random bytes as 22 characters of base64url without padding.
class ViewerID {
public:
    // None unless the text decodes as base64url to exactly 16 bytes that encode back to it.
    static std::optional<ViewerID> make(std::string_view text);
    // A new random ID.
    static ViewerID random();

    const std::string& text() const { return text_; }
    bool operator==(const ViewerID&) const = default;
    auto operator<=>(const ViewerID&) const = default;

private:
    explicit ViewerID(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

// An open invitation: the SHA-256 of its token and its end.
struct ViewerInvite {
    std::string hash; // 64 lower-case hex digits
    Timestamp expires;
    bool operator==(const ViewerInvite&) const = default;

    // 7 days of 86400 s.
    static constexpr std::chrono::seconds lifetime{604800};
    // The SHA-256 of the token text's UTF-8 bytes, in lower-case hex.
    static std::string tokenHash(std::string_view token);
};

// The passkey a viewer made with a link, kept as the sign-in side wrote it.
struct ViewerPasskey {
    std::string credentialID; // "id"
    std::string publicKey;    // "public_key"
    std::vector<std::string> transports;
    Timestamp created;
    bool operator==(const ViewerPasskey&) const = default;
};

struct Viewer {
    // Waiting for a passkey made with the current link, or the passkey made.
    using Access = std::variant<ViewerInvite, ViewerPasskey>;

    std::string name; // trimmed, never empty
    Timestamp created;
    Access access;
    bool operator==(const Viewer&) const = default;

    static constexpr int fileVersion = 1;
    // "application/json", "no-cache", no metadata.
    static const ObjectHeaders& fileHeaders();

    // Reads a viewer file; throws QuarloError::metadata for another version, DecodingError
    // for anything else the file breaks.
    static Viewer fromJsonData(const Bytes& data);
    // Pretty, sorted keys at every level, "/" unescaped; "invite" or "passkey" null.
    Bytes jsonData() const;
};

// A viewer file as last read or written.
struct StoredViewer {
    ViewerID id;
    std::string etag;             // "" when a write's answer carried none
    std::optional<Viewer> viewer; // none when this build cannot read the file
    bool operator==(const StoredViewer&) const = default;
};

// A written invitation and its link, the only place its token exists.
struct ViewerInvitation {
    StoredViewer viewer;
    boost::urls::url link;
    bool operator==(const ViewerInvitation&) const = default;

    static constexpr std::string_view pathSegment = "_invite";
    // "https://" + pageHost + "/_invite/" + id + "." + token.
    static boost::urls::url makeLink(std::string_view pageHost, const ViewerID& id, std::string_view token);
};

// "_quarlo/viewers/" + id + ".json".
std::string viewerKey(const ViewerID& id);

// Every readable or unreadable viewer file, ascending by ID; files are read in parallel. A
// failure of the listing or of a read fails the whole list.
Async<std::vector<StoredViewer>> listViewers(std::shared_ptr<Bucket> bucket);
// None when there is no file; a file that cannot be read comes back without a Viewer.
Async<std::optional<StoredViewer>> readViewer(std::shared_ptr<Bucket> bucket, ViewerID id);
// A new viewer with a new link, written only where no file has its ID. Throws
// QuarloError::config for a blank name. `pageHost` is a validated host name.
Async<ViewerInvitation> inviteViewer(std::shared_ptr<Bucket> bucket, std::string name, std::string pageHost,
                                     Timestamp now);
// A new link for the viewer, ending the earlier link or passkey; written only over the
// version that was read (else QuarloError::conflict). Throws QuarloError::metadata for a
// viewer this build cannot read.
Async<ViewerInvitation> renewViewerLink(std::shared_ptr<Bucket> bucket, StoredViewer viewer, std::string pageHost,
                                        Timestamp now);
// Deletes the file whatever it holds now.
Async<void> removeViewer(std::shared_ptr<Bucket> bucket, StoredViewer viewer);
// Puts the file under the condition; the answer's ETag or "".
Async<std::string> writeViewer(std::shared_ptr<Bucket> bucket, Viewer viewer, ViewerID id,
                               std::optional<WriteCondition> condition);

} // namespace QuarloCore
