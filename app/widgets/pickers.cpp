#include "widgets/pickers.h"

#include "common/text.h"

#include <QHBoxLayout>
#include <QSignalBlocker>

#include <algorithm>

namespace Quarlo {

UploadLimitPicker::UploadLimitPicker(const QString& title, UploadLimit selection, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    title_ = new QLabel(title);
    box_ = new QComboBox;
    box_->setAccessibleName(title);
    for (const UploadLimit& limit : UploadLimit::choices()) box_->addItem(qText(limit.label()));
    row->addWidget(title_);
    row->addWidget(box_, 1);
    setSelection(selection);
    connect(box_, &QComboBox::activated, this, [this](int index) {
        const UploadLimit limit = UploadLimit::choices().at(static_cast<std::size_t>(index));
        Q_EMIT selectionChanged(limit);
    });
}

UploadLimit UploadLimitPicker::selection() const {
    return UploadLimit::choices().at(static_cast<std::size_t>(std::max(box_->currentIndex(), 0)));
}

void UploadLimitPicker::setSelection(const UploadLimit& limit) {
    const auto& choices = UploadLimit::choices();
    const auto found = std::find(choices.begin(), choices.end(), limit);
    const QSignalBlocker blocker(box_);
    if (found != choices.end()) {
        box_->setCurrentIndex(static_cast<int>(found - choices.begin()));
    } else {
        // A limit that the list does not offer is shown as it is.
        box_->addItem(qText(limit.label()));
        box_->setCurrentIndex(box_->count() - 1);
    }
}

VisibilityPicker::VisibilityPicker(Visibility selection, QWidget* parent) : QComboBox(parent) {
    setAccessibleName(tr("Visibility"));
    for (Visibility visibility : allVisibilities()) addItem(qText(title(visibility)));
    setSelection(selection);
    connect(this, &QComboBox::activated, this,
            [this](int index) { Q_EMIT selectionChanged(allVisibilities().at(static_cast<std::size_t>(index))); });
}

Visibility VisibilityPicker::selection() const {
    return allVisibilities().at(static_cast<std::size_t>(currentIndex()));
}

void VisibilityPicker::setSelection(Visibility visibility) {
    const auto& all = allVisibilities();
    const QSignalBlocker blocker(this);
    setCurrentIndex(static_cast<int>(std::find(all.begin(), all.end(), visibility) - all.begin()));
}

QString visibilityHint(Visibility visibility, std::optional<Visibility> published) {
    if (visibility == Visibility::public_)
        return tr("The public home page lists the video. Search engines can find its page.");
    if (!published)
        return tr("Only people with the link and viewers who sign in can find the video. The public home page does not "
                  "list it. The folder name gets a random part, so nobody can guess the link.");
    if (*published == Visibility::unlisted)
        return tr("Only people with the link and viewers who sign in can find the video. The public home page does not "
                  "list it. The link stays the same.");
    return tr("Only people with the link and viewers who sign in can find the video. The public home page does not "
              "list it. When you save, the video gets a new link, and the current link stops working.");
}

AudioLoudnessPicker::AudioLoudnessPicker(AudioLoudness selection, std::optional<AudioLoudness> siteDefault,
                                         QWidget* parent)
    : QComboBox(parent) {
    for (AudioLoudness loudness : allAudioLoudnesses()) {
        const QString name = qText(title(loudness));
        addItem(siteDefault == loudness ? tr("%1 \u2013 Default").arg(name) : name);
    }
    setSelection(selection);
    connect(this, &QComboBox::activated, this,
            [this](int index) { Q_EMIT selectionChanged(allAudioLoudnesses().at(static_cast<std::size_t>(index))); });
}

AudioLoudness AudioLoudnessPicker::selection() const {
    return allAudioLoudnesses().at(static_cast<std::size_t>(currentIndex()));
}

void AudioLoudnessPicker::setSelection(AudioLoudness loudness) {
    const auto& all = allAudioLoudnesses();
    const QSignalBlocker blocker(this);
    setCurrentIndex(static_cast<int>(std::find(all.begin(), all.end(), loudness) - all.begin()));
}

QString audioLoudnessHint(AudioLoudness loudness) {
    switch (loudness) {
    case AudioLoudness::original:
        return tr(
            "The audio keeps the level of the source file. Stereo made from surround audio gets quieter only when "
            "its peaks would distort.");
    case AudioLoudness::web:
        return tr(
            "Louder audio gets quieter, to \u221214 LUFS, the level of YouTube. Quieter audio gets louder only as "
            "far as its peaks allow. Audio with peaks above \u22122 dBTP gets quieter, so that its peaks do not "
            "distort. The audio keeps its dynamics.");
    case AudioLoudness::broadcast:
        return tr("The audio gets to \u221224 LUFS, the level of US television. Quiet audio with high peaks, or a very "
                  "wide range, gets some compression.");
    }
    return {};
}

} // namespace Quarlo
