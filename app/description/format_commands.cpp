#include "description/format_commands.h"

#include <QAction>
#include <QMenu>

namespace Quarlo {

FocusedTextFormat& FocusedTextFormat::instance() {
    static auto* focused = new FocusedTextFormat;
    return *focused;
}

void FocusedTextFormat::publish(const QObject* publisher, std::optional<TextFormatCommands> commands) {
    if (!commands && publisher != publisher_) return;
    if (publisher != publisher_) {
        disconnect(publisherGone_);
        publisher_ = publisher;
        if (publisher)
            publisherGone_ = connect(publisher, &QObject::destroyed, this, [this](QObject* gone) {
                if (gone == publisher_) publish(gone, std::nullopt);
            });
    }
    value_ = std::move(commands);
    if (!value_) {
        disconnect(publisherGone_);
        publisher_ = nullptr;
    }
    Q_EMIT changed();
}

FormatCommands::FormatCommands(QObject* parent) : QObject(parent) {
    bold_ = new QAction(tr("Bold"), this);
    bold_->setCheckable(true);
    bold_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
    italic_ = new QAction(tr("Italic"), this);
    italic_->setCheckable(true);
    italic_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    separator_ = new QAction(this);
    separator_->setSeparator(true);
    link_ = new QAction(tr("Add Link…"), this);
    link_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    removeLink_ = new QAction(tr("Remove Link"), this);

    const auto current = [] { return FocusedTextFormat::instance().value(); };
    // A toggle's new check state is ignored: the editor decides from the selection.
    connect(bold_, &QAction::triggered, this, [this, current] {
        if (const auto commands = current()) commands->toggleEmphasis(TextEmphasis::bold);
        refresh();
    });
    connect(italic_, &QAction::triggered, this, [this, current] {
        if (const auto commands = current()) commands->toggleEmphasis(TextEmphasis::italic);
        refresh();
    });
    connect(link_, &QAction::triggered, this, [current] {
        if (const auto commands = current()) commands->editLink();
    });
    connect(removeLink_, &QAction::triggered, this, [current] {
        if (const auto commands = current()) commands->removeLink();
    });
    connect(&FocusedTextFormat::instance(), &FocusedTextFormat::changed, this, &FormatCommands::refresh);
    refresh();
}

void FormatCommands::refresh() {
    const auto& commands = FocusedTextFormat::instance().value();
    const bool present = commands.has_value();
    const bool inLink = present && commands->state.isInLink;
    bold_->setEnabled(present);
    bold_->setChecked(present && commands->state.emphasis.contains(TextEmphasis::bold));
    italic_->setEnabled(present);
    italic_->setChecked(present && commands->state.emphasis.contains(TextEmphasis::italic));
    link_->setText(inLink ? tr("Edit Link…") : tr("Add Link…"));
    link_->setEnabled(present);
    removeLink_->setEnabled(inLink);
}

QList<QAction*> FormatCommands::actions() const { return {bold_, italic_, separator_, link_, removeLink_}; }

QMenu* FormatCommands::makeMenu(QWidget* parent) const {
    auto* menu = new QMenu(tr("Format"), parent);
    menu->addActions(actions());
    return menu;
}

} // namespace Quarlo
