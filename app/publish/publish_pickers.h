// The pickers of the upload window's pages as bound to its publish flow: the upload limit that
// shows and sets the flow's, and the "Audio" section of a confirm page.
#pragma once

#include "widgets/pickers.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>

namespace Quarlo {

class PublishFlow;
struct AudioLoudnessChoice;

// An upload limit picker that shows the flow's limit and sets it.
UploadLimitPicker* flowUploadLimitPicker(const QString& title, PublishFlow* flow);

// The "Audio" section of a confirm page: the picker, its hint and a warning when the choice is
// not the site's.
class AudioLoudnessSection : public QWidget {
    Q_OBJECT
public:
    AudioLoudnessSection(PublishFlow* workspace, const AudioLoudnessChoice& choice, QWidget* parent = nullptr);
    void setChoice(const AudioLoudnessChoice& choice);
    AudioLoudnessPicker* picker() const { return picker_; }
    QLabel* hint() const { return hint_; }
    QWidget* warning() const { return warning_; }

private:
    QPointer<PublishFlow> workspace_;
    AudioLoudnessPicker* picker_;
    QLabel* hint_;
    QWidget* warning_;
};

} // namespace Quarlo
