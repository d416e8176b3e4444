// The frame of every page of the setup window (a header with the step indicator, a symbol, a
// title and an introduction; the page's rows in a scrolling form; a button bar) and the small
// views that the pages put inside it: the problems or hint of a section, a task to do in the
// Cloudflare dashboard and a numbered instruction.
#pragma once

#include "services/setup_steps.h"
#include "widgets/centred_text.h"

#include <QColor>
#include <QLabel>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QHBoxLayout;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QVariantAnimation;

namespace Quarlo {

class SetupModel;

// What the pages of the setup window get from it: the model they show and the actions that
// open addresses and the joining of a site.
struct SetupPageEnvironment {
    SetupModel* setup = nullptr;
    std::function<void(const QUrl&)> openURL;
    // "Join with a Code…" of the first page.
    std::function<void()> joinWithCode;
};

// Four capsules: those up to the current stage tinted, the current one wide.
class SetupProgressView : public QWidget {
    Q_OBJECT
public:
    static constexpr int stageCount = 4;
    explicit SetupProgressView(int current, QWidget* parent = nullptr);
    int current() const { return current_; }
    void setCurrent(int current);
    QSize sizeHint() const override;
    // The width of capsule `index` as drawn now.
    double capsuleWidth(int index) const;
    bool isTinted(int index) const { return index <= current_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int current_;
    int previous_;
    double phase_ = 1; // 0 at the previous stage, 1 at the current one
    QVariantAnimation* animation_;
};

class SetupPage : public QWidget {
    Q_OBJECT
public:
    // `progress` absent: no step indicator. The symbol is drawn in the accent colour.
    SetupPage(std::optional<int> progress, const QString& symbol, const QString& title, const QString& introduction,
              QWidget* parent = nullptr);

    SetupProgressView* progressView() const { return progress_; }
    QLabel* titleLabel() const { return title_->label(); }
    QLabel* introductionLabel() const { return introduction_->label(); }
    void setIntroduction(const QString& text);
    QHBoxLayout* leading() const { return leading_; }
    QHBoxLayout* trailing() const { return trailing_; }
    QScrollArea* form() const { return scroll_; }
    // The column of sections that shows now.
    QWidget* content() const;
    // The height that the page needs at `width` to show its header, all its rows and its button
    // bar without scrolling.
    int neededHeight(int width) const;

    // Replaces the rows with those that `fill` puts into a new column. The field that has the
    // focus (found again by its object name) keeps it, with its cursor, and the form keeps its
    // scroll position. The old rows are deleted later, as one of their controls may be calling.
    void setContent(const std::function<void(QVBoxLayout* column)>& fill);

Q_SIGNALS:
    // The rows were replaced, or laid out anew (a row shown, hidden or grown): the page may need
    // another height.
    void rowsChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SetupProgressView* progress_ = nullptr;
    CentredText* title_;
    CentredText* introduction_;
    QLayout* header_;
    QScrollArea* scroll_;
    QWidget* bar_;
    QHBoxLayout* leading_;
    QHBoxLayout* trailing_;
};

// The problems of a section that are present, one line each, or else its hint.
QWidget* problemOrHint(const std::vector<std::optional<std::string>>& problems, const QString& hint);

// A task that only the Cloudflare dashboard can do: its message, a link to the right page and a
// button that checks again.
class DashboardTaskRow : public QWidget {
    Q_OBJECT
public:
    DashboardTaskRow(const DashboardTask& task, const QString& checkTitle, std::function<void()> check,
                     std::function<void(const QUrl&)> openURL, QWidget* parent = nullptr);
    QPushButton* link() const { return link_; }
    QPushButton* checkButton() const { return check_; }

private:
    QPushButton* link_;
    QPushButton* check_;
};

// One numbered instruction: "1." in the secondary style, then the text (with **bold** words).
QWidget* numberedLine(int number, const QString& markdown);

} // namespace Quarlo
