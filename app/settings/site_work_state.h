// Whether work runs on this computer that keeps a site from being removed from it: a video
// being published in the upload window (inspected, published or its poster reviewed), or a
// bulk upload or a Vimeo import. The window's root gives the Cloudflare pane one over the
// site's workspace.
#pragma once

#include <QObject>

namespace Quarlo {

class SiteWorkState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool isBusy() = 0;

Q_SIGNALS:
    void busyChanged();
};

} // namespace Quarlo
