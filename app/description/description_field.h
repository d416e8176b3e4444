// The form row in which the user edits a video's description: rich text shown from, and
// written back into, its markup; its formatting commands published to the Format menu while it
// has the keyboard focus; and the link sheet when the editor asks for a link.
#pragma once

#include "description/format_commands.h"
#include "description/link_sheet.h"

#include <QFont>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <utility>

namespace Quarlo {

class StyledTextView;

class DescriptionField : public QWidget {
    Q_OBJECT
public:
    explicit DescriptionField(QWidget* parent = nullptr);

    // The bound markup. Setting it shows it unless it is what the editor last wrote.
    QString text() const { return text_; }
    void setText(const QString& markup);

    StyledTextView* textView() const { return textView_; }
    const std::optional<TextFormatCommands>& formatCommands() const { return formatCommands_; }
    const std::optional<LinkRequest>& linkRequest() const { return linkRequest_; }
    LinkSheet* linkSheet() const { return linkSheet_; }

    // The editor's height: its text at its width, at least 4 lines, at most half its window's
    // height (12 lines outside a window).
    int editorHeight() const;
    int minimumEditorHeight() const;
    int maximumEditorHeight() const;

Q_SIGNALS:
    // Every edit that changes the markup.
    void textChanged(const QString& markup);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void textEdited();
    void scheduleStateDelivery();
    void deliverState();
    void requestLink();
    void publish();
    void updateEditorHeight();

    StyledTextView* textView_;
    QString text_;
    QString shownMarkup_;
    std::optional<TextFormatState> givenState_;
    bool isDeliveryScheduled_ = false;
    std::optional<TextFormatCommands> formatCommands_;
    std::optional<LinkRequest> linkRequest_;
    QPointer<LinkSheet> linkSheet_;
    QPointer<QWidget> watchedWindow_;
    // The height of one line in the editor's font, measured once for each font.
    mutable std::optional<std::pair<QFont, int>> lineHeight_;
};

} // namespace Quarlo
