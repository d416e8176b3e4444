// The sheet in which the user adds a link to a description, changes its text or address, or
// removes it. It changes no text itself: it hands one `LinkEdit` to its request and closes.
#pragma once

#include "common/names.h"

#include <QDialog>
#include <QUuid>

#include <functional>
#include <string>
#include <variant>

class QLabel;
class QLineEdit;
class QPushButton;

namespace Quarlo {

struct LinkDraft {
    bool isEditing = false; // the request edits a link already in the text
    std::string text;
    std::string url; // as the user types it

    // A text that is not only white space, and an address that `LinkAddress::parse` accepts.
    bool canSave() const;
    bool operator==(const LinkDraft&) const = default;
};

struct LinkEdit {
    struct Set {
        std::string text;
        LinkAddress address;
        bool operator==(const Set&) const = default;
    };
    struct Remove {
        bool operator==(const Remove&) const = default;
    };
    std::variant<Set, Remove> value;

    static LinkEdit set(std::string text, LinkAddress address) { return {Set{std::move(text), std::move(address)}}; }
    static LinkEdit remove() { return {Remove{}}; }
    bool operator==(const LinkEdit&) const = default;
};

struct LinkRequest {
    QUuid id;
    LinkDraft draft;
    std::function<void(const LinkEdit&)> apply; // main thread
};

class LinkSheet : public QDialog {
    Q_OBJECT
public:
    enum class Field { text, url };

    explicit LinkSheet(LinkRequest request, QWidget* parent = nullptr);

    const LinkRequest& request() const { return request_; }
    const LinkDraft& draft() const { return draft_; }

    // Confirms: hands the text as typed and the parsed address on, then closes; nothing while
    // the draft cannot be saved.
    void save();
    // Hands the removal on without looking at the fields, then closes.
    void removeLink();

    QLineEdit* textField() const { return textField_; }
    QLineEdit* urlField() const { return urlField_; }
    QPushButton* confirmButton() const { return confirmButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QPushButton* removeButton() const { return removeButton_; } // none for a new link

protected:
    void showEvent(QShowEvent* event) override;

private:
    void draftChanged();

    LinkRequest request_;
    LinkDraft draft_;
    QLabel* title_ = nullptr;
    QLineEdit* textField_ = nullptr;
    QLineEdit* urlField_ = nullptr;
    QPushButton* removeButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPushButton* confirmButton_ = nullptr;
};

} // namespace Quarlo
