// One poster drawn from its JPEG bytes at the poster's aspect ratio, decoded off the main
// thread; a neutral rectangle until the image is there.
#pragma once

#include "common/model_task.h"
#include "services/poster_review.h"

#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QWidget>

#include <optional>

namespace Quarlo {

class PosterImageView : public QWidget {
    Q_OBJECT
public:
    PosterImageView(PosterImage poster, std::optional<int> maxPixelSize, QWidget* parent = nullptr);

    const PosterImage& poster() const { return poster_; }
    // A poster with another name is decoded anew; the image shown stays until then.
    void setPoster(PosterImage poster);
    const std::optional<QImage>& image() const { return image_; }
    // Whether the image of the current poster is still being decoded.
    bool isDecoding() const { return decoding_.isRunning(); }
    // W / H of the recorded size, each side counted as at least 1.
    static double aspectRatio(const PosterImage& poster);
    // The largest rectangle of the poster's shape centred in `bounds`.
    static QRect fittedRect(const PosterImage& poster, const QRect& bounds);
    // The faint colour of a poster that is not there yet.
    static QColor placeholderColor(const QPalette& palette);
    // The stand-in of an absent poster: a 16:9 rounded shape in the placeholder colour.
    static void paintPlaceholder(QPainter& painter, const QPalette& palette, const QRect& bounds, double radius);
    // The corner radius of the clipped image; 0 for square corners.
    void setCornerRadius(double radius) { cornerRadius_ = radius; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

Q_SIGNALS:
    void imageChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void decode();

    PosterImage poster_;
    std::optional<int> maxPixelSize_;
    std::optional<QImage> image_;
    std::optional<std::string> decodedName_;
    double cornerRadius_ = 0;
    ModelTask decoding_;
};

} // namespace Quarlo
