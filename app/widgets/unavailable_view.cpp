#include "widgets/unavailable_view.h"

#include "widgets/centred_text.h"
#include "widgets/form_section.h"
#include "widgets/symbols.h"

namespace Quarlo {

QVBoxLayout* unavailablePage(QWidget* page, const QString& symbol, const QString& title, const QString& description,
                             const QColor& symbolColor) {
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(32, 32, 32, 32);
    outer->addStretch();
    auto* column = new QVBoxLayout;
    column->setSpacing(10);
    const QColor colour = symbolColor.isValid() ? symbolColor : page->palette().color(QPalette::PlaceholderText);
    column->addWidget(symbolLabel(symbol, 40, colour), 0, Qt::AlignHCenter);
    auto* heading = new QLabel(title);
    heading->setTextFormat(Qt::PlainText);
    heading->setAlignment(Qt::AlignHCenter);
    setFontSize(heading, 17, true);
    column->addWidget(heading, 0, Qt::AlignHCenter);
    if (!description.isEmpty()) {
        auto* text = centredText(description, 420);
        text->setTextFormat(Qt::PlainText);
        setSecondary(text);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text->setObjectName("description");
        column->addWidget(text, 0, Qt::AlignHCenter);
    }
    outer->addLayout(column);
    auto* actions = new QVBoxLayout;
    actions->setContentsMargins(0, 8, 0, 0);
    outer->addLayout(actions);
    outer->addStretch();
    return actions;
}

} // namespace Quarlo
