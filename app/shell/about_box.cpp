#include "shell/about_box.h"

#include "widgets/form_section.h"
#include "widgets/message_box_size.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSvgRenderer>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace Quarlo {

namespace {

// A text of the resources of the build ("" when it has none).
QString resourceText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).trimmed();
}

std::optional<ShippedProgram> shippedProgram(const QString& id) {
    const QString folder = QStringLiteral(":/shipped/%1/").arg(id);
    ShippedProgram program{resourceText(folder + "NAME"), resourceText(folder + "VERSION"),
                           resourceText(folder + "LICENSE")};
    if (program.name.isEmpty() || program.licence.isEmpty()) return std::nullopt;
    return program;
}

// The application's icon, `size` points wide and high.
QPixmap applicationIcon(int size, qreal scale) {
    QPixmap pixmap(QSize(size, size) * scale);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(QStringLiteral(":/com.zd41.quarlo.svg"));
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, pixmap.width(), pixmap.height()));
    painter.end();
    pixmap.setDevicePixelRatio(scale);
    return pixmap;
}

QWidget* licenceText(const QString& text) {
    auto* view = new QPlainTextEdit(text);
    view->setReadOnly(true);
    view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    return view;
}

} // namespace

QString applicationLicence() { return resourceText(QStringLiteral(":/shipped/quarlo/LICENSE")); }

std::vector<ShippedProgram> shippedPrograms() {
    std::vector<ShippedProgram> programs;
    for (const QString& id : {QStringLiteral("packager"), QStringLiteral("player")})
        if (auto program = shippedProgram(id)) programs.push_back(*program);
    return programs;
}

AboutBox::AboutBox(const QString& version, QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("About Quarlo"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 16);
    column->setSpacing(14);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(16);
    icon_ = new QLabel;
    icon_->setPixmap(applicationIcon(64, devicePixelRatioF()));
    icon_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    heading->addWidget(icon_, 0, Qt::AlignTop);
    auto* facts = new QVBoxLayout;
    facts->setSpacing(4);
    name_ = new QLabel(tr("Quarlo"));
    QFont nameFont = name_->font();
    nameFont.setBold(true);
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.6);
    name_->setFont(nameFont);
    facts->addWidget(name_);
    version_ = new QLabel(tr("Version %1").arg(version));
    version_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    facts->addWidget(version_);
    const QString licence = applicationLicence();
    facts->addWidget(secondaryLabel(licence.section(QLatin1Char('\n'), 0, 0)));
    const auto programs = shippedPrograms();
    if (!programs.empty()) {
        QStringList names;
        for (const auto& program : programs) names.append(tr("%1 %2").arg(program.name, program.version));
        facts->addWidget(secondaryLabel(tr("Includes %1.").arg(names.join(tr(" and ")))));
    }
    facts->addStretch();
    heading->addLayout(facts, 1);
    column->addLayout(heading);

    licences_ = new QTabWidget;
    licences_->setDocumentMode(true);
    licences_->addTab(licenceText(licence), tr("Quarlo"));
    for (const auto& program : programs)
        licences_->addTab(licenceText(program.licence), tr("%1 %2").arg(program.name, program.version));
    column->addWidget(licences_, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);

    // Wide enough for the title and for a licence's lines of about 80 characters.
    const int licenceWidth = QFontMetrics(QFontDatabase::systemFont(QFontDatabase::FixedFont)).averageCharWidth() * 84;
    setMinimumWidth(std::max(titleBarWidth(windowTitle()), licenceWidth + 40));
    resize(minimumWidth(), 560);
}

} // namespace Quarlo
