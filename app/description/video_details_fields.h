// The title, description and reference rows of a video, each a small label above a borderless
// field, and the help text shown with them.
#pragma once

#include "widgets/wrapping_label.h"

#include <QLabel>
#include <QWidget>

class QLineEdit;

namespace Quarlo {

class DescriptionField;

// A label in the caption font and a secondary colour, 4 points above its content.
class StackedFormRow : public QWidget {
    Q_OBJECT
public:
    StackedFormRow(const QString& label, QWidget* content, QWidget* parent = nullptr);
    QLabel* label() const { return label_; }
    QWidget* content() const { return content_; }

private:
    QLabel* label_;
    QWidget* content_;
};

// A text field without frame or label of its own, its text at the leading edge.
void applyStackedTextFieldStyle(QLineEdit* field);

class VideoDetailsFields : public QWidget {
    Q_OBJECT
public:
    explicit VideoDetailsFields(QWidget* parent = nullptr);

    QString title() const;
    void setTitle(const QString& title);
    void setTitlePrompt(const QString& prompt); // shown verbatim in the empty title field
    QString description() const;                // markup
    void setDescription(const QString& markup);
    QString reference() const;
    void setReference(const QString& reference);
    // Whether the title field takes the keyboard focus when the fields are shown.
    void setFocusesTitle(bool focuses) { focusesTitle_ = focuses; }
    bool isTitleFocused() const;

    QLineEdit* titleField() const { return titleField_; }
    DescriptionField* descriptionField() const { return descriptionField_; }
    QLineEdit* referenceField() const { return referenceField_; }

Q_SIGNALS:
    void titleChanged(const QString& title);
    void descriptionChanged(const QString& markup);
    void referenceChanged(const QString& reference);
    // Return in the title or the reference field.
    void submitted();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* titleField_;
    DescriptionField* descriptionField_;
    QLineEdit* referenceField_;
    bool focusesTitle_ = false;
    bool appeared_ = false;
};

class VideoDetailsHint : public WrappingLabel {
    Q_OBJECT
public:
    explicit VideoDetailsHint(QWidget* parent = nullptr);
};

} // namespace Quarlo
