#include "publish/video_plan_sections.h"

#include "common/formatting.h"
#include "common/text.h"
#include "widgets/elided_label.h"
#include "widgets/form_section.h"
#include "widgets/symbols.h"
#include "widgets/wrapping_label.h"

#include <QCoreApplication>
#include <QVBoxLayout>

namespace Quarlo {

namespace {

template <class Label = QLabel>
Label* value(const QString& text) {
    auto* label = new Label(text);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QString joined(const std::vector<std::string>& parts, const char* separator) {
    QStringList list;
    for (const auto& part : parts) list << qText(part);
    return list.join(QString::fromUtf8(separator));
}

} // namespace

QString VideoPlanSections::pictureText(const VideoInspection::Picture& picture) {
    QStringList parts{QStringLiteral("%1 \u00D7 %2").arg(picture.width).arg(picture.height),
                      qText(formatFrameRate(picture.framesPerSecond, currentLocaleName()))};
    if (picture.isHDR) parts << tr("HDR");
    return parts.join(QStringLiteral(" \u00B7 "));
}

QString VideoPlanSections::channelText(std::optional<std::int64_t> channels) {
    if (!channels) return tr("None");
    if (*channels == 1) return tr("1 channel");
    return tr("%1 channels").arg(*channels);
}

QString VideoPlanSections::audioRenditionsText(const std::vector<std::string>& renditions) {
    if (renditions.empty()) return tr("None");
    return joined(renditions, " + ");
}

VideoPlanSections::VideoPlanSections(const VideoInspection& inspection, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    auto* source = new FormSection(tr("Source"));
    source->addRow(tr("Picture"), value(pictureText(inspection.picture)));
    source->addRow(tr("Duration"), value(qText(formatShortDuration(inspection.duration))));
    source->addRow(tr("Audio"), value(channelText(inspection.audioChannels)));
    column->addWidget(source);
    auto* output = new FormSection(tr("Output"));
    auto* renditions = value<WrappingLabel>(joined(inspection.rungs, ", "));
    output->addRow(tr("Renditions"), renditions);
    output->addRow(tr("Audio"), value(audioRenditionsText(inspection.audioRenditions)));
    output->addRow(tr("Estimated size"), value(qText(formatByteCount(inspection.estimatedBytes, currentLocaleName()))));
    column->addWidget(output);
}

} // namespace Quarlo
