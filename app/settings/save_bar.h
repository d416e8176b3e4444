// The bar at the foot of a settings form: whether the form has unsaved changes, with "Revert"
// and "Save". It keeps no state of its own; its owner sets the status whenever it changes.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <variant>

class QShortcut;

namespace Quarlo {

class SaveBar : public QWidget {
    Q_OBJECT
public:
    struct Status {
        // The form differs from what is stored; `canSave` is false while the owner does not
        // let the draft be saved.
        struct Unsaved {
            bool canSave = true;
            bool operator==(const Unsaved&) const = default;
        };
        // The form shows what is stored.
        struct Saved {
            bool operator==(const Saved&) const = default;
        };
        // A save of this form is under way.
        struct Saving {
            bool operator==(const Saving&) const = default;
        };
        std::variant<Unsaved, Saved, Saving> value = Saved{};
        bool operator==(const Status&) const = default;

        static Status unsaved(bool canSave) { return {Unsaved{canSave}}; }
        static Status saved() { return {Saved{}}; }
        static Status saving() { return {Saving{}}; }
        bool isUnsaved() const { return std::holds_alternative<Unsaved>(value); }
        bool isSaving() const { return std::holds_alternative<Saving>(value); }
        // Whether "Save" may be clicked.
        bool allowsSave() const;
    };

    // "Save" answers Return and Enter anywhere in its window while it is enabled and shown.
    SaveBar(Status status, std::function<void()> revert, std::function<void()> save, QWidget* parent = nullptr);

    const Status& status() const { return status_; }
    void setStatus(Status status);

    QPushButton* revertButton() const { return revert_; }
    QPushButton* saveButton() const { return save_; }
    // The status text ("Unsaved changes", "Saving…"); hidden when saved.
    QLabel* statusText() const { return text_; }
    QWidget* unsavedDot() const { return dot_; }
    QWidget* spinner() const { return spinner_; }

private:
    void apply();

    Status status_;
    QWidget* dot_;
    QWidget* spinner_;
    QLabel* text_;
    QPushButton* revert_;
    QPushButton* save_;
};

} // namespace Quarlo
