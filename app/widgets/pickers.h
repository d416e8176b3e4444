// The pickers of a video's settings: the upload limit, the visibility and the audio loudness,
// with their explanations.
#pragma once

#include "common/upload_limit.h"
#include "services/video_details.h"

#include <QComboBox>
#include <QLabel>
#include <QWidget>

#include <optional>

namespace Quarlo {

// A titled list of the upload limits; it reports each choice.
class UploadLimitPicker : public QWidget {
    Q_OBJECT
public:
    UploadLimitPicker(const QString& title, UploadLimit selection, QWidget* parent = nullptr);

    UploadLimit selection() const;
    void setSelection(const UploadLimit& limit);
    QComboBox* box() const { return box_; }
    QLabel* title() const { return title_; }

Q_SIGNALS:
    void selectionChanged(const Quarlo::UploadLimit& limit);

private:
    QLabel* title_;
    QComboBox* box_;
};

class VisibilityPicker : public QComboBox {
    Q_OBJECT
public:
    explicit VisibilityPicker(Visibility selection, QWidget* parent = nullptr);
    Visibility selection() const;
    void setSelection(Visibility visibility);

Q_SIGNALS:
    void selectionChanged(Quarlo::Visibility visibility);
};

// The explanation of a visibility; `published` is the visibility of a video already published.
QString visibilityHint(Visibility visibility, std::optional<Visibility> published);

// The loudness treatments; the site's setting is marked " – Default".
class AudioLoudnessPicker : public QComboBox {
    Q_OBJECT
public:
    AudioLoudnessPicker(AudioLoudness selection, std::optional<AudioLoudness> siteDefault, QWidget* parent = nullptr);
    AudioLoudness selection() const;
    void setSelection(AudioLoudness loudness);

Q_SIGNALS:
    void selectionChanged(Quarlo::AudioLoudness loudness);
};

QString audioLoudnessHint(AudioLoudness loudness);

} // namespace Quarlo
