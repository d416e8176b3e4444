// The frame chooser over the upload window's poster review, in its states: "frame-chooser"
// (every thumbnail loaded), "frame-chooser-loading" (a chosen sample's frame and the last
// thumbnails still on their way) and "frame-chooser-failed" (a frame that could not be read).
#pragma once

#include <QPointer>

#include <string>

namespace Quarlo {

class FrameChooserView;
class PosterReviewView;
class PublishFlow;

class FrameChooserPage {
public:
    static bool offers(const std::string& page);
    explicit FrameChooserPage(std::string page) : page_(std::move(page)) {}

    // Opens the chooser over the review; the sheet is the picture's target.
    FrameChooserView* open(PosterReviewView* review, PublishFlow& flow);
    // Moves the chooser on towards its state; whether the state shows.
    bool shows();

private:
    std::string page_;
    QPointer<FrameChooserView> chooser_;
    int step_ = 0;
};

} // namespace Quarlo
