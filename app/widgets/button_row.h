// The closing buttons of a page or a sheet: "Cancel" and the primary button in a button box, in
// the order of the platform's dialogs.
#pragma once

#include <QDialogButtonBox>
#include <QString>

class QPushButton;

namespace Quarlo {

class ButtonRow : public QDialogButtonBox {
    Q_OBJECT
public:
    // "Cancel" answers Escape; the primary button (titled later when `primaryTitle` is empty) is
    // the default one.
    explicit ButtonRow(const QString& primaryTitle, QWidget* parent = nullptr);
    QPushButton* cancel() const { return cancel_; }
    QPushButton* primary() const { return primary_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPushButton* cancel_;
    QPushButton* primary_;
};

} // namespace Quarlo
