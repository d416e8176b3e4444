// The root of an "edit-video" window: it finds the video in the site's library, claims it
// while the editor is open, names the window after the video and its site, and asks before a
// window with unsaved edits closes.
#pragma once

#include "library/library_edit_view.h"
#include "widgets/window_utilities.h"
#include "windows/window_registry.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

namespace Quarlo {

class LibraryEditWindowContent : public QWidget {
    Q_OBJECT
public:
    // `id` is the video's prefix (none when the window has no value).
    LibraryEditWindowContent(SiteWorkspace* workspace, WindowRegistry* windows, std::optional<std::string> id,
                             QWidget* parent = nullptr);
    ~LibraryEditWindowContent() override;

    const std::optional<LibraryEntry>& opened() const { return opened_; }
    // Null until the video was found.
    LibraryEditView* editor() const { return editor_; }

    QSize sizeHint() const override { return {640, 720}; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void findVideo();
    void dismiss();
    LibraryEditEnvironment environment();
    void updateGuard();

    QPointer<SiteWorkspace> workspace_;
    WindowRegistry* windows_;
    std::optional<std::string> id_;
    QPointer<LibraryModel> library_;
    std::optional<LibraryEntry> opened_;
    bool appeared_ = false;
    LibraryEditView* editor_ = nullptr;
    std::shared_ptr<WindowCloser> closer_ = std::make_shared<WindowCloser>();
    WindowCloseGuard* guard_ = nullptr;
};

} // namespace Quarlo
