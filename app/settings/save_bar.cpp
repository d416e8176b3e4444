#include "settings/save_bar.h"

#include "common/text.h"
#include "widgets/busy_indicator.h"
#include "widgets/form_section.h"
#include "widgets/symbols.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

namespace Quarlo {

namespace {

// The orange mark of unsaved changes, 8 by 8 points; it says nothing to accessibility.
class UnsavedDot : public QWidget {
public:
    UnsavedDot() {
        setFixedSize(8, 8);
        setAccessibleName(QString());
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(orange());
        painter.drawEllipse(rect());
    }
};

} // namespace

bool SaveBar::Status::allowsSave() const {
    const auto* unsaved = std::get_if<Unsaved>(&value);
    return unsaved && unsaved->canSave;
}

SaveBar::SaveBar(Status status, std::function<void()> revert, std::function<void()> save, QWidget* parent)
    : QWidget(parent), status_(std::move(status)) {
    // The bar's own background, as the window's bars have.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(divider());
    auto* row = new QHBoxLayout;
    row->setContentsMargins(20, 12, 20, 12);
    row->setSpacing(8);
    column->addLayout(row);

    dot_ = new UnsavedDot;
    spinner_ = busyIndicator();
    text_ = secondaryLabel(QString(), false);
    row->addWidget(dot_, 0, Qt::AlignVCenter);
    row->addWidget(spinner_, 0, Qt::AlignVCenter);
    row->addWidget(text_, 0, Qt::AlignVCenter);
    row->addStretch();
    revert_ = new QPushButton(tr("Revert"));
    save_ = new QPushButton(tr("Save"));
    save_->setDefault(true);
    row->addWidget(revert_);
    row->addWidget(save_);

    connect(revert_, &QPushButton::clicked, this, [this, revert = std::move(revert)] {
        if (revert && status_.isUnsaved()) revert();
    });
    const auto trigger = [this, save = std::move(save)] {
        if (save && status_.allowsSave()) save();
    };
    connect(save_, &QPushButton::clicked, this, trigger);
    // A shortcut of the button is live only while the button is shown and enabled.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), save_);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, trigger);
    }
    apply();
}

void SaveBar::setStatus(Status status) {
    if (status == status_) return;
    status_ = std::move(status);
    apply();
}

void SaveBar::apply() {
    const bool unsaved = status_.isUnsaved();
    const bool saving = status_.isSaving();
    dot_->setVisible(unsaved);
    spinner_->setVisible(saving);
    text_->setVisible(unsaved || saving);
    text_->setText(unsaved ? tr("Unsaved changes") : saving ? tr("Saving\u2026") : QString());
    revert_->setEnabled(unsaved);
    save_->setEnabled(status_.allowsSave());
    // The whole row is inert while a save runs.
    setEnabled(!saving);
}

} // namespace Quarlo
