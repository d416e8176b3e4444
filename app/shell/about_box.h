// The About box: the application's icon, name, version and licence, and the name, version and
// licence of each program it ships (the media packager and the page player).
#pragma once

#include <QDialog>
#include <QString>

#include <vector>

class QLabel;
class QTabWidget;

namespace Quarlo {

// A program of the installation or of the application's own: its name, version and licence
// text, as its package gives them.
struct ShippedProgram {
    QString name;
    QString version;
    QString licence;
    bool operator==(const ShippedProgram&) const = default;
};

// The application's licence text.
QString applicationLicence();
// The media packager and the player, in that order; one whose package the build did not find is
// left out.
std::vector<ShippedProgram> shippedPrograms();

class AboutBox : public QDialog {
    Q_OBJECT
public:
    // `version` is the application's version text, "1.4 (27)".
    explicit AboutBox(const QString& version, QWidget* parent = nullptr);

    QLabel* nameLabel() const { return name_; }
    QLabel* versionLabel() const { return version_; }
    QLabel* iconLabel() const { return icon_; }
    // One tab for the application's licence, then one for each shipped program's.
    QTabWidget* licences() const { return licences_; }

private:
    QLabel* icon_;
    QLabel* name_;
    QLabel* version_;
    QTabWidget* licences_;
};

} // namespace Quarlo
