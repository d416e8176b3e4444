#include "setup/setup_page.h"

#include "common/text.h"
#include "widgets/busy_indicator.h"
#include "widgets/form_section.h"
#include "widgets/link_button.h"
#include "widgets/symbols.h"
#include "widgets/tab_order.h"

#include <QApplication>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace Quarlo {

namespace {

constexpr int capsuleHeight = 6;
constexpr int capsuleSpacing = 6;
constexpr int narrowCapsule = 8;
constexpr int wideCapsule = 22;

} // namespace

SetupProgressView::SetupProgressView(int current, QWidget* parent)
    : QWidget(parent), current_(current), previous_(current) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    animation_ = new QVariantAnimation(this);
    animation_->setDuration(200);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        phase_ = value.toDouble();
        update();
    });
    setCurrent(current);
}

void SetupProgressView::setCurrent(int current) {
    previous_ = current_;
    current_ = current;
    setAccessibleName(tr("Step %1 of %2").arg(current_ + 1).arg(stageCount));
    if (previous_ != current_ && isVisible()) {
        phase_ = 0;
        animation_->start();
    } else {
        phase_ = 1;
    }
    update();
}

QSize SetupProgressView::sizeHint() const {
    return QSize(wideCapsule + (stageCount - 1) * narrowCapsule + (stageCount - 1) * capsuleSpacing, capsuleHeight);
}

double SetupProgressView::capsuleWidth(int index) const {
    const double now = index == current_ ? wideCapsule : narrowCapsule;
    const double before = index == previous_ ? wideCapsule : narrowCapsule;
    return before + (now - before) * phase_;
}

void SetupProgressView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tint = palette().color(QPalette::Highlight);
    QColor faint = palette().color(QPalette::WindowText);
    faint.setAlphaF(0.18);
    double x = 0;
    for (int index = 0; index < stageCount; ++index) {
        const double width = capsuleWidth(index);
        const bool tintedNow = index <= current_;
        const bool tintedBefore = index <= previous_;
        QColor fill = tintedNow ? tint : faint;
        if (tintedNow != tintedBefore) {
            const QColor from = tintedBefore ? tint : faint;
            fill = QColor::fromRgbF(from.redF() + (fill.redF() - from.redF()) * phase_,
                                    from.greenF() + (fill.greenF() - from.greenF()) * phase_,
                                    from.blueF() + (fill.blueF() - from.blueF()) * phase_,
                                    from.alphaF() + (fill.alphaF() - from.alphaF()) * phase_);
        }
        QPainterPath path;
        const double y = (height() - capsuleHeight) / 2.0;
        path.addRoundedRect(QRectF(x, y, width, capsuleHeight), capsuleHeight / 2.0, capsuleHeight / 2.0);
        painter.fillPath(path, fill);
        x += width + capsuleSpacing;
    }
}

SetupPage::SetupPage(std::optional<int> progress, const QString& symbol, const QString& title,
                     const QString& introduction, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QVBoxLayout;
    header->setContentsMargins(24, 16, 24, 0);
    header->setSpacing(6);
    if (progress) {
        progress_ = new SetupProgressView(*progress);
        header->addWidget(progress_, 0, Qt::AlignHCenter);
        header->addSpacing(6);
    }
    header->addWidget(symbolLabel(symbol, 30, palette().color(QPalette::Highlight)), 0, Qt::AlignHCenter);
    title_ = new CentredText(title, 100000);
    setFontSize(title_->label(), 17, true);
    header->addWidget(title_);
    introduction_ = new CentredText(introduction, 440);
    setSecondary(introduction_->label());
    header->addWidget(introduction_);
    column->addLayout(header);
    header_ = header;

    QVBoxLayout* sections = nullptr;
    QWidget* form = scrollingForm(&sections);
    scroll_ = static_cast<QScrollArea*>(form);
    sections->addStretch();
    column->addWidget(form, 1);

    QBoxLayout* bar = nullptr;
    bar_ = bottomBar(&bar);
    column->addWidget(bar_);
    bar->setSpacing(10);
    leading_ = new QHBoxLayout;
    leading_->setSpacing(10);
    trailing_ = new QHBoxLayout;
    trailing_->setSpacing(10);
    bar->addLayout(leading_);
    bar->addStretch();
    bar->addLayout(trailing_);
}

void SetupPage::setIntroduction(const QString& text) {
    if (introduction_->label()->text() == text) return;
    introduction_->label()->setText(text);
    introduction_->updateGeometry();
}

QWidget* SetupPage::content() const { return scroll_->widget(); }

int SetupPage::neededHeight(int width) const {
    const auto heightOf = [](const QLayoutItem& item, int at) {
        return item.hasHeightForWidth() ? item.heightForWidth(at) : item.sizeHint().height();
    };
    // The form's own size hint is bounded; its rows are measured at the width they get.
    const int frame = 2 * scroll_->frameWidth();
    int rows = 0;
    if (const QWidget* shown = scroll_->widget())
        rows = shown->hasHeightForWidth() ? shown->heightForWidth(width - frame) : shown->sizeHint().height();
    return heightOf(*header_, width) + rows + frame + bar_->sizeHint().height();
}

void SetupPage::setContent(const std::function<void(QVBoxLayout* column)>& fill) {
    // The field with the focus is found again in the new rows by its name. It is noted before
    // the old rows leave the window: as they go, the window moves the focus on to its next
    // control.
    QString focusedName;
    int cursor = -1;
    QWidget* focused = QApplication::focusWidget();
    if (QWidget* shown = scroll_->widget();
        shown && focused && shown->isAncestorOf(focused) && !focused->objectName().isEmpty()) {
        focusedName = focused->objectName();
        if (auto* edit = qobject_cast<QLineEdit*>(focused)) cursor = edit->cursorPosition();
    }
    QWidget* old = scroll_->takeWidget();
    const int scrolled = scroll_->verticalScrollBar()->value();

    auto* rows = new QWidget;
    auto* column = new QVBoxLayout(rows);
    column->setContentsMargins(20, 14, 20, 14);
    column->setSpacing(14);
    fill(column);
    column->addStretch();
    scroll_->setWidget(rows);
    rows->installEventFilter(this);
    if (old) {
        old->hide();
        old->deleteLater();
    }
    if (!focusedName.isEmpty()) {
        if (auto* again = rows->findChild<QWidget*>(focusedName); again && again->isEnabled()) {
            again->setFocus();
            if (auto* edit = qobject_cast<QLineEdit*>(again); edit && cursor >= 0) edit->setCursorPosition(cursor);
        }
    }
    rows->adjustSize();
    scroll_->verticalScrollBar()->setValue(scrolled);
    // Tab runs through the rows in reading order, then to the page's buttons below them, made
    // before the rows were.
    orderTabChainAsLaidOut(this);
    Q_EMIT rowsChanged();
}

bool SetupPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scroll_->widget() && event->type() == QEvent::LayoutRequest) Q_EMIT rowsChanged();
    return QWidget::eventFilter(watched, event);
}

QWidget* problemOrHint(const std::vector<std::optional<std::string>>& problems, const QString& hint) {
    std::vector<std::string> present;
    for (const auto& problem : problems)
        if (problem) present.push_back(*problem);
    if (present.empty()) {
        auto* label = secondaryLabel(hint);
        label->setTextFormat(Qt::RichText);
        label->setObjectName("hint");
        return label;
    }
    auto* lines = new QWidget;
    lines->setObjectName("problems");
    auto* column = new QVBoxLayout(lines);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    for (const auto& message : present) column->addWidget(new ProblemLabel(qText(message)));
    return lines;
}

DashboardTaskRow::DashboardTaskRow(const DashboardTask& task, const QString& checkTitle, std::function<void()> check,
                                   std::function<void(const QUrl&)> openURL, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(10);
    row->addWidget(symbolLabel("exclamationmark.circle.fill", 14, orange()), 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    column->addWidget(selectableText(task.message));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    link_ = dashboardLink(qText(task.buttonTitle()), task.link, std::move(openURL));
    check_ = new QPushButton(checkTitle);
    check_->setAutoDefault(false);
    connect(check_, &QPushButton::clicked, this, [check = std::move(check)] {
        if (check) check();
    });
    buttons->addWidget(link_);
    buttons->addWidget(check_);
    buttons->addStretch();
    column->addLayout(buttons);
    row->addLayout(column, 1);
}

QWidget* numberedLine(int number, const QString& markdown) {
    auto* line = new QWidget;
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* digits = secondaryLabel(QString::number(number) + QLatin1Char('.'), false);
    QFont font = digits->font();
    font.setStyleHint(QFont::Monospace);
    font.setFamily(QStringLiteral("monospace"));
    digits->setFont(font);
    digits->setMinimumWidth(16);
    digits->setAlignment(Qt::AlignRight | Qt::AlignTop);
    row->addWidget(digits, 0, Qt::AlignTop);
    auto* text = new QLabel;
    text->setTextFormat(Qt::MarkdownText);
    text->setText(markdown);
    text->setWordWrap(true);
    row->addWidget(text, 1);
    return line;
}

} // namespace Quarlo
