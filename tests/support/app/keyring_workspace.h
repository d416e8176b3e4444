// A site's workspace over the live keychain stores (libsecret, the Secret Service of the
// session), shown in the library window: how the application meets a keyring it cannot reach.
#pragma once

#include "library/library_view.h"
#include "windows/library_window.h"
#include "workspace/site_workspace.h"

#include <QTemporaryDir>

#include <memory>
#include <sys/types.h>

namespace Quarlo::Testing {

// The process that owns the Secret Service's name on the session bus; 0 when none does.
pid_t secretServiceProcess();

struct KeyringWorkspace {
    KeyringWorkspace();
    ~KeyringWorkspace();

    // The workspace of a site whose R2 credentials and Account API Token live in the keychain.
    SiteWorkspace& make();
    // Its library window, shown.
    LibraryWindowContent& show();
    LibraryView* view() const;

    QTemporaryDir home;
    std::unique_ptr<SiteWorkspace> workspace;
    std::unique_ptr<LibraryWindowContent> content;
};

} // namespace Quarlo::Testing
