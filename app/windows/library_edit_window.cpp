#include "windows/library_edit_window.h"

#include "publish/replacement_confirm_view.h"
#include "publish/site_publish_flow.h"
#include "publish/subtitle_file_row.h"
#include "workspace/site_workspace.h"

#include <QDesktopServices>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace Quarlo {

LibraryEditWindowContent::LibraryEditWindowContent(SiteWorkspace* workspace, WindowRegistry* windows,
                                                   std::optional<std::string> id, QWidget* parent)
    : QWidget(parent), workspace_(workspace), windows_(windows), id_(std::move(id)),
      library_(workspace ? workspace->library() : nullptr) {
    setMinimumSize(480, 480);
    setMaximumWidth(760);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

LibraryEditWindowContent::~LibraryEditWindowContent() {
    // The editor goes first, so that ending the claim rebuilds nothing of a window that goes.
    delete editor_;
    editor_ = nullptr;
    if (opened_ && library_) library_->endEditing(*opened_);
}

void LibraryEditWindowContent::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (appeared_) return;
    appeared_ = true;
    findVideo();
}

void LibraryEditWindowContent::dismiss() {
    QPointer<LibraryEditWindowContent> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->window() != self) self->window()->close();
    });
}

void LibraryEditWindowContent::findVideo() {
    if (!library_ || !library_->listing() || !id_) {
        dismiss();
        return;
    }
    const auto& entries = library_->listing()->entries;
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [this](const LibraryEntry& entry) { return entry.prefix == *id_; });
    if (found == entries.end()) {
        dismiss();
        return;
    }
    const LibraryEntry entry = *found;
    library_->beginEditing(entry);
    opened_ = entry;
    QPointer<LibraryModel> library = library_;
    editor_ = new LibraryEditView(
        environment(), entry,
        [library, entry] {
            if (library) library->endEditing(entry);
        },
        [closer = closer_] { closer->close(); });
    // The guard comes with the editor, so a window that closes at once keeps its scene's title.
    guard_ = new WindowCloseGuard(closer_, this);
    layout()->addWidget(guard_);
    layout()->addWidget(editor_);
    connect(editor_, &LibraryEditView::editStateChanged, this, &LibraryEditWindowContent::updateGuard);
    connect(editor_, &LibraryEditView::windowTitleChanged, this, [this](const QString& title) {
        if (window() != this) window()->setWindowTitle(title + QStringLiteral("[*]"));
    });
    if (workspace_) {
        connect(workspace_, &SiteWorkspace::credentialsChanged, editor_, &LibraryEditView::siteChanged);
        connect(workspace_, &SiteWorkspace::workChanged, editor_, &LibraryEditView::siteChanged);
    }
    if (window() != this) window()->setWindowTitle(editor_->windowTitleText() + QStringLiteral("[*]"));
    updateGuard();
}

void LibraryEditWindowContent::updateGuard() {
    if (!editor_ || !guard_) return;
    QPointer<LibraryEditView> editor(editor_);
    guard_->update(editor_->hasChanges(), [editor] { return !editor || editor->shouldClose(); });
}

LibraryEditEnvironment LibraryEditWindowContent::environment() {
    LibraryEditEnvironment made;
    made.library = library_;
    made.flow = workspace_ ? workspace_->flow() : nullptr;
    QPointer<SiteWorkspace> site = workspace_;
    made.credentialsLoaded = [site] {
        return site && std::holds_alternative<SiteWorkspace::CredentialStatus::Loaded>(site->credentials().value);
    };
    made.canReplace = [site](const LibraryEntry& entry) { return site && site->flow()->canReplace(entry); };
    QPointer<LibraryEditWindowContent> self(this);
    WindowRegistry* windows = windows_;
    made.chooseReplacementFile = [site, windows, self](const LibraryEntry& entry, std::function<void()> onChosen) {
        if (!site || !self) return;
        PageEnvironment page;
        page.flow = site->flow();
        page.openWindow = [windows, id = site->id()](WindowID identifier) {
            if (windows) windows->open(identifier, id);
        };
        page.openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
        chooseReplacementFile(entry, page, std::move(onChosen), self);
    };
    if (workspace_) {
        std::shared_ptr<PublishService> publish = workspace_->services().publish;
        made.readSubtitle = [publish](std::filesystem::path file) { return publish->readSubtitle(std::move(file)); };
    }
    made.chooseSubtitleFiles = [self](bool multiple, std::optional<QString> message,
                                      std::function<void(std::vector<std::filesystem::path>)> done) {
        if (self) AddSubtitlesButton::chooseFiles(multiple, std::move(message), std::move(done), self->window());
    };
    made.openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    return made;
}

} // namespace Quarlo
