#include "description/description_field.h"

#include "description/styled_text_view.h"
#include "description/video_details_fields.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QVBoxLayout>

#include <climits>

namespace Quarlo {

DescriptionField::DescriptionField(QWidget* parent) : QWidget(parent) {
    textView_ = new StyledTextView;
    textView_->setAccessibleName(tr("Description"));
    textView_->setPlaceholderText(tr("Optional"));
    textView_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    textView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textView_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new StackedFormRow(tr("Description"), textView_, this));

    const QPointer<DescriptionField> self(this);
    textView_->onStateChange = [self] {
        if (self) self->scheduleStateDelivery();
    };
    textView_->onLinkRequest = [self] {
        if (self) self->requestLink();
    };
    connect(textView_, &StyledTextView::textEdited, this, &DescriptionField::textEdited);
    updateEditorHeight();
}

void DescriptionField::setText(const QString& markup) {
    text_ = markup;
    if (markup == shownMarkup_) return;
    shownMarkup_ = markup;
    textView_->setStyledText(DescriptionMarkup::styledText(markup.toStdString()));
    updateEditorHeight();
}

void DescriptionField::textEdited() {
    updateEditorHeight();
    const auto markup = QString::fromStdString(DescriptionMarkup::markup(textView_->styledText()));
    shownMarkup_ = markup;
    if (text_ == markup) return;
    text_ = markup;
    Q_EMIT textChanged(markup);
}

// State changes that come in a burst during one event reach the Format menu once, after it.
void DescriptionField::scheduleStateDelivery() {
    if (isDeliveryScheduled_) return;
    isDeliveryScheduled_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            isDeliveryScheduled_ = false;
            deliverState();
        },
        Qt::QueuedConnection);
}

void DescriptionField::deliverState() {
    if (!textView_->hasEditorFocus()) {
        if (!givenState_) return;
        givenState_.reset();
        formatCommands_.reset();
        publish();
        return;
    }
    const TextFormatState state{textView_->selectionEmphasis(), textView_->linkUnderSelection().second.has_value()};
    if (givenState_ == state) return;
    givenState_ = state;
    const QPointer<StyledTextView> view(textView_);
    const QPointer<DescriptionField> self(this);
    formatCommands_ = TextFormatCommands{
        state,
        [view](TextEmphasis emphasis) {
            if (view) view->toggleEmphasis(emphasis);
        },
        [self] {
            if (self) self->requestLink();
        },
        [view] {
            if (view) view->removeLink();
        },
    };
    publish();
}

void DescriptionField::publish() {
    FocusedTextFormat::instance().publish(this, linkRequest_ ? std::nullopt : formatCommands_);
}

void DescriptionField::requestLink() {
    if (linkSheet_) return;
    const auto [text, link] = textView_->linkUnderSelection();
    LinkDraft draft{link.has_value(), text.toStdString(), {}};
    if (link) {
        draft.url = link->string();
    } else if (const auto pasted = LinkAddress::bareAddress(QApplication::clipboard()->text().toStdString())) {
        draft.url = pasted->string();
    }
    const QPointer<StyledTextView> view(textView_);
    linkRequest_ = LinkRequest{QUuid::createUuid(), draft, [view](const LinkEdit& edit) {
                                   if (!view) return;
                                   if (const auto* set = std::get_if<LinkEdit::Set>(&edit.value))
                                       view->applyLink(QString::fromStdString(set->text), set->address);
                                   else
                                       view->removeLink();
                               }};
    publish();
    linkSheet_ = new LinkSheet(*linkRequest_, this);
    linkSheet_->setAttribute(Qt::WA_DeleteOnClose);
    connect(linkSheet_, &QDialog::finished, this, [this] {
        linkRequest_.reset();
        publish();
        textView_->setFocus();
    });
    linkSheet_->open();
}

// ---------------------------------------------------------------------------------------
// Height

int DescriptionField::minimumEditorHeight() const {
    const QFont font = textView_->font();
    if (!lineHeight_ || lineHeight_->first != font)
        lineHeight_.emplace(font, StyledTextView::measuredHeight(QStringLiteral("A"), font, INT_MAX / 2, 0));
    return 4 * lineHeight_->second;
}

int DescriptionField::maximumEditorHeight() const {
    const int minimum = minimumEditorHeight();
    const QWidget* top = window();
    const int maximum = top != this && top->height() > 0 ? top->contentsRect().height() / 2 : 3 * minimum;
    return std::max(minimum, maximum);
}

int DescriptionField::editorHeight() const {
    int width = textView_->viewport()->width();
    if (width <= 0 || !textView_->isVisible()) width = textView_->width() > 0 && isVisible() ? textView_->width() : 300;
    const int margins = textView_->contentsMargins().top() + textView_->contentsMargins().bottom();
    return std::clamp(textView_->fittingHeight(width) + margins, minimumEditorHeight(), maximumEditorHeight());
}

void DescriptionField::updateEditorHeight() {
    const int height = editorHeight();
    if (textView_->height() != height || textView_->minimumHeight() != height) textView_->setFixedHeight(height);
}

void DescriptionField::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateEditorHeight();
}

void DescriptionField::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    QWidget* top = window();
    if (top != watchedWindow_) {
        if (watchedWindow_) watchedWindow_->removeEventFilter(this);
        watchedWindow_ = top != this ? top : nullptr;
        if (watchedWindow_) watchedWindow_->installEventFilter(this);
    }
    updateEditorHeight();
}

bool DescriptionField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedWindow_ && event->type() == QEvent::Resize) updateEditorHeight();
    return QWidget::eventFilter(watched, event);
}

} // namespace Quarlo
