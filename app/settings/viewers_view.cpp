#include "settings/viewers_view.h"

#include "common/text.h"
#include "widgets/busy_indicator.h"
#include "widgets/form_section.h"
#include "widgets/retry_row.h"
#include "widgets/symbols.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QShowEvent>
#include <QVBoxLayout>

namespace Quarlo {

QString ViewersView::renewTitle(const ViewerEntry& viewer) {
    return tr("Make a New Link for \u201C%1\u201D?").arg(qText(viewer.name));
}

QString ViewersView::renewMessage(const ViewerEntry& viewer) {
    const QString name = qText(viewer.name);
    return tr("The current passkey of %1 stops working at once, and %2 is signed out. %3 can sign in again only with "
              "the new link.")
        .arg(name, name, name);
}

QString ViewersView::removeTitle(const ViewerEntry& viewer) {
    return tr("Remove \u201C%1\u201D?").arg(qText(viewerDisplayName(viewer)));
}

ViewersView::ViewersView(SiteSettingsContext* context, ViewersModel* viewers, QWidget* parent)
    : QWidget(parent), context_(context), viewers_(viewers) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout* column = nullptr;
    outer->addWidget(scrollingForm(&column));
    missingToken_ = new MissingTokenSection(context);
    column->addWidget(missingToken_);

    body_ = new QWidget;
    auto* sections = new QVBoxLayout(body_);
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(column->spacing());
    auto* inviteSection = new FormSection(tr("Invite a Viewer"));
    auto* inviteLine = new QWidget;
    auto* inviteRow = new QHBoxLayout(inviteLine);
    inviteRow->setContentsMargins(0, 0, 0, 0);
    auto* explanation = new QLabel(tr("Viewers sign in to the home page with a passkey. They see the unlisted videos "
                                      "too. Anyone with the link of a video can still watch it."));
    explanation->setWordWrap(true);
    inviteRow->addWidget(explanation, 1, Qt::AlignTop);
    invite_ = new QPushButton(tr("Invite Viewer\u2026"));
    inviteRow->addWidget(invite_, 0, Qt::AlignTop);
    inviteSection->addRow(inviteLine);
    sections->addWidget(inviteSection);

    auto* list = new FormSection(tr("Viewers"));
    auto* listBox = new QWidget;
    auto* listColumn = new QVBoxLayout(listBox);
    listColumn->setContentsMargins(0, 0, 0, 0);
    loading_ = loadingRow(tr("Quarlo reads the viewers\u2026"));
    listColumn->addWidget(loading_);
    auto* failure = new RetryRow;
    failure_ = failure;
    failureLabel_ = failure->problem();
    tryAgain_ = failure->tryAgain();
    listColumn->addWidget(failure_);
    empty_ = secondaryLabel(tr("The site has no viewers."));
    listColumn->addWidget(empty_);
    rows_ = new QVBoxLayout;
    rows_->setSpacing(6);
    listColumn->addLayout(rows_);
    list->addRow(listBox);
    list->addFooterText(
        tr("Each viewer has one passkey. To give a viewer a passkey on a new device, make a new link."));
    sections->addWidget(list);
    column->addWidget(body_);
    column->addStretch();

    problemAlert_ = new ProblemAlert(
        this, [this]() -> std::optional<ModelProblem> { return viewers_ ? viewers_->problem() : std::nullopt; },
        [this] {
            if (viewers_) viewers_->setProblem(std::nullopt);
        });

    connect(invite_, &QPushButton::clicked, this, &ViewersView::openInviteSheet);
    connect(tryAgain_, &QPushButton::clicked, this, [this] {
        if (viewers_) viewers_->read();
    });
    connect(viewers, &ViewersModel::loadChanged, this, &ViewersView::refresh);
    connect(viewers, &ViewersModel::viewersChanged, this, &ViewersView::rebuildRows);
    connect(viewers, &ViewersModel::presentedLinkChanged, this, &ViewersView::presentLink);
    connect(viewers, &ViewersModel::problemChanged, problemAlert_, &ProblemAlert::refresh);
    connect(context, &SiteSettingsContext::credentialsChanged, this, &ViewersView::refresh);
    rebuildRows();
    problemAlert_->refresh();
}

std::vector<ViewerRow*> ViewersView::rows() const {
    std::vector<ViewerRow*> shown;
    for (const auto& row : rowWidgets_)
        if (row) shown.push_back(row);
    return shown;
}

void ViewersView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous() || !viewers_ || !context_ || context_->credentialsMissing()) return;
    read_ = viewers_->read();
}

void ViewersView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (event->spontaneous() || !viewers_ || !read_) return;
    // The read of the shown tab ends with it.
    viewers_->cancelRead(*read_);
    read_.reset();
}

void ViewersView::refresh() {
    if (!viewers_ || !context_) return;
    const bool missing = context_->credentialsMissing();
    missingToken_->setVisible(missing);
    body_->setVisible(!missing);
    const LoadState& load = viewers_->load();
    const bool loaded = std::holds_alternative<LoadState::Loaded>(load.value);
    const std::optional<std::string> failure = load.failure();
    loading_->setVisible(!loaded && !failure);
    failure_->setVisible(failure.has_value());
    if (failure) failureLabel_->text()->setText(qText(*failure));
    empty_->setVisible(loaded && viewers_->viewers().empty());
    for (const auto& row : rowWidgets_)
        if (row) row->setVisible(loaded);
}

void ViewersView::rebuildRows() {
    if (!viewers_) return;
    // A row's button may be the caller: the old rows go once it has returned.
    for (const auto& row : rowWidgets_)
        if (row) {
            row->hide();
            row->deleteLater();
        }
    rowWidgets_.clear();
    for (const ViewerEntry& viewer : viewers_->viewers()) {
        auto* row = new ViewerRow(
            viewers_, viewer, [this, viewer] { renew(viewer); }, [this, viewer] { confirmRemoval(viewer); });
        rows_->addWidget(row);
        row->show();
        rowWidgets_.emplace_back(row);
    }
    refresh();
}

void ViewersView::renew(const ViewerEntry& viewer) {
    if (!viewers_) return;
    if (!std::holds_alternative<ViewerEntry::Passkey>(viewer.state)) {
        viewers_->renewLink(viewer);
        return;
    }
    confirm(renewTitle(viewer), renewMessage(viewer), tr("Make New Link"), false, [this, viewer] {
        if (viewers_) viewers_->renewLink(viewer);
    });
}

void ViewersView::confirmRemoval(const ViewerEntry& viewer) {
    confirm(removeTitle(viewer),
            tr("The passkey and the link of this viewer stop working at once. You cannot undo this."), tr("Remove"),
            true, [this, viewer] {
                if (viewers_) viewers_->remove(viewer);
            });
}

void ViewersView::confirm(const QString& title, const QString& message, const QString& action, bool destructive,
                          std::function<void()> onConfirm) {
    if (confirmation_) return;
    QMessageBox* box = settingsAlert(QMessageBox::Warning, title, message, this);
    QPushButton* confirmButton =
        box->addButton(action, destructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
    QPushButton* cancel = box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(destructive ? cancel : confirmButton);
    box->setEscapeButton(cancel);
    connect(confirmButton, &QPushButton::clicked, this, [onConfirm = std::move(onConfirm)] { onConfirm(); });
    connect(box, &QDialog::finished, this, [this] { confirmation_ = nullptr; });
    confirmation_ = box;
    box->open();
}

void ViewersView::openInviteSheet() {
    if (inviteSheet_ || !viewers_) return;
    inviteSheet_ = new ViewerInviteSheet(viewers_, this);
    connect(inviteSheet_, &QDialog::finished, this, [this] { inviteSheet_ = nullptr; });
    inviteSheet_->open();
}

void ViewersView::presentLink() {
    if (!viewers_) return;
    const std::optional<ViewerLink> link = viewers_->presentedLink();
    if (linkSheet_) {
        // The sheet of an earlier link goes without clearing the new one.
        disconnect(linkSheet_, nullptr, this, nullptr);
        linkSheet_->close();
    }
    if (!link) return;
    linkSheet_ = new ViewerLinkSheet(*link, true, this);
    // However the sheet closes, the link is not shown again.
    connect(linkSheet_, &QDialog::finished, this, [this] {
        linkSheet_ = nullptr;
        if (viewers_) viewers_->setPresentedLink(std::nullopt);
    });
    linkSheet_->open();
}

} // namespace Quarlo
